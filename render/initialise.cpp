// The device's set-up, step by step.
#include "render/initialise.h"

#include <utility>

#include "scene/builders.h"
#include "scene/cube_vertex.h"

namespace render {
namespace {

// 0x20 in red, green and blue: 32 of 255, a dim grey.
constexpr D3DCOLOR kAmbient = 0x00202020;
constexpr float kAspect = 1.0f;  // a constant, not the back buffer's 640/480
constexpr float kNearPlane = 0.1f;
constexpr float kFarPlane = 500.0f;
constexpr std::int16_t kFontSize = 12;

// A new object that could not be made is a failure of its creation step.
template <class T>
Ref<T> Made(Ref<T> object, const char* what) {
    // Catches the call that reports success yet hands back no object, which ThrowIfFailed alone
    // would let through.
    if (!object) {
        platform::SetFailureReason(std::string(what) + " could not be made");
        platform::RaiseFailure(E_OUTOFMEMORY, what);
    }
    return object;
}

}  // namespace

// The order matters: each step uses objects from the ones before it. New objects are mostly
// received in a local Ref and moved into their field only once the call has succeeded and Made has
// found them non-null, so a failing step leaves its own field as it was.
void InitialiseDevice(const DeviceFields& fields, const window::PlatformObjects& objects,
                      window::FormHost& host) {
    using platform::ThrowIfFailed;
    fields.dxRoot = Made(objects.NewDirectX8(), "DirectX8");
    Ref<Direct3D8> d3d;
    ThrowIfFailed(fields.dxRoot->Direct3DCreate(&d3d), "Direct3DCreate");
    fields.d3dRoot = Made(std::move(d3d), "Direct3D8");
    fields.helper = Made(objects.NewD3DX8(), "D3DX8");

    // Zeroed first, so a member not assigned below is 0; that includes AutoDepthStencilFormat when
    // the check does not return D3D_OK.
    D3DPRESENT_PARAMETERS parameters = {};
    parameters.BackBufferWidth = 640;
    parameters.BackBufferHeight = 480;
    parameters.BackBufferFormat = D3DFMT_R5G6B5;
    parameters.BackBufferCount = 1;
    parameters.MultiSampleType = D3DMULTISAMPLE_NONE;
    parameters.SwapEffect = D3DSWAPEFFECT_FLIP;
    parameters.hDeviceWindow = host.hWnd();
    // Full screen: the back buffer's size and format therefore choose the display mode, 640 by 480
    // at 16 bits.
    parameters.Windowed = 0;
    parameters.EnableAutoDepthStencil = 1;
    parameters.Flags = 0;
    parameters.FullScreen_RefreshRateInHz = D3DPRESENT_RATE_DEFAULT;
    parameters.FullScreen_PresentationInterval = D3DPRESENT_INTERVAL_DEFAULT;

    // The depth-format check is compared with 0, never raised.
    if (fields.d3dRoot->CheckDeviceFormat(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, D3DFMT_R5G6B5,
                                          D3DUSAGE_DEPTHSTENCIL, D3DRTYPE_SURFACE,
                                          D3DFMT_D16) == D3D_OK) {
        parameters.AutoDepthStencilFormat = D3DFMT_D16;
    }

    Ref<Direct3DDevice8> device;
    ThrowIfFailed(
        fields.d3dRoot->CreateDevice(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, host.hWnd(),
                                     D3DCREATE_SOFTWARE_VERTEXPROCESSING, &parameters, &device),
        "CreateDevice");
    fields.device = Made(std::move(device), "Direct3DDevice8");

    // Set once here and relied on by every frame: Render binds the texture and the vertex stream
    // but never the vertex format.
    ThrowIfFailed(fields.device->SetVertexShader(CubeVertexFormat), "SetVertexShader");
    ThrowIfFailed(fields.device->SetRenderState(D3DRS_LIGHTING, 1), "SetRenderState(LIGHTING)");
    // Needs the depth buffer requested above; Render clears it to 1.0, the far end, before each
    // draw.
    ThrowIfFailed(fields.device->SetRenderState(D3DRS_ZENABLE, D3DZB_TRUE),
                  "SetRenderState(ZENABLE)");
    ThrowIfFailed(fields.device->SetRenderState(D3DRS_AMBIENT, kAmbient),
                  "SetRenderState(AMBIENT)");

    D3DXMatrixIdentity(&fields.world);
    ThrowIfFailed(fields.device->SetTransform(D3DTS_WORLD, &fields.world), "SetTransform(WORLD)");

    // The eye sits 5 up and 9 along positive z, looking at the origin from about 10.3 units away
    // (the root of 106), well inside the near and far planes.
    const D3DVECTOR eye = scene::MakeVector(0, 5, 9);
    const D3DVECTOR at = scene::MakeVector(0, 0, 0);
    const D3DVECTOR up = scene::MakeVector(0, 1, 0);
    D3DXMatrixLookAtLH(&fields.view, &eye, &at, &up);
    ThrowIfFailed(fields.device->SetTransform(D3DTS_VIEW, &fields.view), "SetTransform(VIEW)");

    const float fieldOfView = kPi / 4;  // divided in single precision: 0.7853982
    // With an aspect of 1, x and y get the same scale, about 2.414 (the cotangent of half the
    // angle). Spread over 640 by 480, the picture comes out a third wider than it is tall.
    D3DXMatrixPerspectiveFovLH(&fields.projection, fieldOfView, kAspect, kNearPlane, kFarPlane);
    ThrowIfFailed(fields.device->SetTransform(D3DTS_PROJECTION, &fields.projection),
                  "SetTransform(PROJECTION)");

    // A font object already in the field is kept, but its name and size are still overwritten
    // below.
    if (!fields.fontSpec) fields.fontSpec = Made(objects.NewStdFont(), "StdFont");
    ThrowIfFailed(fields.fontSpec->PutProperty(DISPID_FONT_NAME, std::string("Verdana")),
                  "font Name");
    ThrowIfFailed(fields.fontSpec->PutProperty(DISPID_FONT_SIZE, kFontSize), "font Size");
    Ref<IFont> fontView;
    // A second interface to the font, asked for its handle only after name and size are set, so
    // that the handle reflects both.
    ThrowIfFailed(fields.fontSpec->QueryIFont(&fontView), "IFont");
    fields.fontDesc = Made(std::move(fontView), "IFont");
    HFONT fontHandle = nullptr;
    ThrowIfFailed(fields.fontDesc->get_hFont(&fontHandle), "font");

    Ref<D3DXFont> font;
    ThrowIfFailed(fields.helper->CreateFont(fields.device, fontHandle, &font), "CreateFont");
    fields.overlayFont = Made(std::move(font), "D3DXFont");

    // This platform's separator stands in for "\"; the directory is joined as it is.
    const std::string texturePath = host.ExecutableDirectory() + "/texture.bmp";
    Ref<Direct3DTexture8> texture;
    // The image is resampled to 128 by 128 whatever the file's size. D3DX_DEFAULT asks for the
    // full mip chain, 8 levels from 128 down to 1, and the colour key of 0 turns keying off. A
    // missing or unreadable file fails here, after all the other fields are set.
    ThrowIfFailed(
        fields.helper->CreateTextureFromFileEx(
            fields.device, texturePath, 128, 128, D3DX_DEFAULT, 0, D3DFMT_R5G6B5, D3DPOOL_MANAGED,
            D3DX_FILTER_LINEAR, D3DX_FILTER_LINEAR, 0, nullptr, nullptr, &texture),
        "texture");
    fields.texture = Made(std::move(texture), "texture");
}

}  // namespace render
