// Setting the device up once: the runtime's objects, the full-screen device, the fixed render state and
// transforms, the overlay font, the texture, then the cube and the lights.
#include "app/frm_main.h"

namespace {

constexpr D3DCOLOR kAmbient = 0x00202020;
constexpr float kPi = 3.1415927f;
constexpr float kAspect = 1.0f;  // a constant, not the back buffer's 640/480
constexpr float kNearPlane = 0.1f;
constexpr float kFarPlane = 500.0f;
constexpr std::int16_t kFontSize = 12;

// A new object that could not be made is a failure of its creation step.
template <class T>
Ref<T> Made(Ref<T> object, const char* what) {
    if (!object) {
        platform::SetFailureReason(std::string(what) + " could not be made");
        platform::RaiseFailure(E_OUTOFMEMORY, what);
    }
    return object;
}

}  // namespace

bool frmMain::Initialise() {
    try {
        using platform::ThrowIfFailed;
        DxRoot = Made(Objects.NewDirectX8(), "DirectX8");
        Ref<Direct3D8> d3d;
        ThrowIfFailed(DxRoot->Direct3DCreate(&d3d), "Direct3DCreate");
        D3DRoot = Made(std::move(d3d), "Direct3D8");
        D3DXUtil = Made(Objects.NewD3DX8(), "D3DX8");

        D3DPRESENT_PARAMETERS parameters = {};
        parameters.BackBufferWidth = 640;
        parameters.BackBufferHeight = 480;
        parameters.BackBufferFormat = D3DFMT_R5G6B5;
        parameters.BackBufferCount = 1;
        parameters.MultiSampleType = D3DMULTISAMPLE_NONE;
        parameters.SwapEffect = D3DSWAPEFFECT_FLIP;
        parameters.hDeviceWindow = Host.hWnd();
        parameters.Windowed = 0;
        parameters.EnableAutoDepthStencil = 1;
        parameters.Flags = 0;
        parameters.FullScreen_RefreshRateInHz = D3DPRESENT_RATE_DEFAULT;
        parameters.FullScreen_PresentationInterval = D3DPRESENT_INTERVAL_DEFAULT;

        // The depth-format check is compared with 0, never raised.
        if (D3DRoot->CheckDeviceFormat(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, D3DFMT_R5G6B5,
                                       D3DUSAGE_DEPTHSTENCIL, D3DRTYPE_SURFACE, D3DFMT_D16) == D3D_OK) {
            parameters.AutoDepthStencilFormat = D3DFMT_D16;
        }

        Ref<Direct3DDevice8> device;
        ThrowIfFailed(D3DRoot->CreateDevice(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, Host.hWnd(),
                                            D3DCREATE_SOFTWARE_VERTEXPROCESSING, &parameters, &device),
                      "CreateDevice");
        Device = Made(std::move(device), "Direct3DDevice8");

        ThrowIfFailed(Device->SetVertexShader(CubeVertexFormat), "SetVertexShader");
        ThrowIfFailed(Device->SetRenderState(D3DRS_LIGHTING, 1), "SetRenderState(LIGHTING)");
        ThrowIfFailed(Device->SetRenderState(D3DRS_ZENABLE, D3DZB_TRUE), "SetRenderState(ZENABLE)");
        ThrowIfFailed(Device->SetRenderState(D3DRS_AMBIENT, kAmbient), "SetRenderState(AMBIENT)");

        D3DXMatrixIdentity(&WorldMatrix);
        ThrowIfFailed(Device->SetTransform(D3DTS_WORLD, &WorldMatrix), "SetTransform(WORLD)");

        const D3DVECTOR eye = MakeVector(0, 5, 9);
        const D3DVECTOR at = MakeVector(0, 0, 0);
        const D3DVECTOR up = MakeVector(0, 1, 0);
        D3DXMatrixLookAtLH(&ViewMatrix, &eye, &at, &up);
        ThrowIfFailed(Device->SetTransform(D3DTS_VIEW, &ViewMatrix), "SetTransform(VIEW)");

        const float fieldOfView = kPi / 4;  // divided in single precision: 0.7853982
        D3DXMatrixPerspectiveFovLH(&ProjectionMatrix, fieldOfView, kAspect, kNearPlane, kFarPlane);
        ThrowIfFailed(Device->SetTransform(D3DTS_PROJECTION, &ProjectionMatrix),
                      "SetTransform(PROJECTION)");

        if (!FontSpec) FontSpec = Made(Objects.NewStdFont(), "StdFont");
        ThrowIfFailed(FontSpec->PutProperty(DISPID_FONT_NAME, std::string("Verdana")), "font Name");
        ThrowIfFailed(FontSpec->PutProperty(DISPID_FONT_SIZE, kFontSize), "font Size");
        Ref<IFont> fontView;
        ThrowIfFailed(FontSpec->QueryIFont(&fontView), "IFont");
        FontDesc = Made(std::move(fontView), "IFont");
        HFONT fontHandle = nullptr;
        ThrowIfFailed(FontDesc->get_hFont(&fontHandle), "font");

        Ref<D3DXFont> font;
        ThrowIfFailed(D3DXUtil->CreateFont(Device, fontHandle, &font), "CreateFont");
        OverlayFont = Made(std::move(font), "D3DXFont");

        // This platform's separator stands in for "\"; the directory is joined as it is.
        const std::string texturePath = Host.ExecutableDirectory() + "/texture.bmp";
        Ref<Direct3DTexture8> texture;
        ThrowIfFailed(D3DXUtil->CreateTextureFromFileEx(Device, texturePath, 128, 128, D3DX_DEFAULT, 0,
                                                        D3DFMT_R5G6B5, D3DPOOL_MANAGED,
                                                        D3DX_FILTER_LINEAR, D3DX_FILTER_LINEAR, 0,
                                                        nullptr, nullptr, &texture),
                      "texture");
        CubeTexture = Made(std::move(texture), "texture");

        if (!InitGeometryEx()) return false;
        if (!SetupLights()) return false;
        return true;
    } catch (const platform::PlatformError& error) {
        SetupFailureReason = error.what();
        return false;
    }
}
