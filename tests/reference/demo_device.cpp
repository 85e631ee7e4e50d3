// The demo's set-up and frame on the software device, the font and the texture file stood in for.
#include "tests/reference/demo_device.h"

#include <algorithm>
#include <cassert>
#include <utility>

namespace reference {
namespace {

// The scene's material and global ambient level, as the demo documents them (SetupLights keeps its
// material in a local record, and Initialise its ambient in a constant).
constexpr D3DCOLOR kSceneAmbient = 0x00202020;
// White diffuse and ambient with no specular or emissive, so the lights and texels alone decide
// the colours. Scene() hands out this copy rather than reading the form, so a change to the
// material in SetupLights must be repeated here.
constexpr D3DMATERIAL8 kSceneMaterial = {{1, 1, 1, 1}, {1, 1, 1, 1}, {0, 0, 0, 0}, {0, 0, 0, 0}, 0};

// Lower mip levels are filled with this colour: the device samples level 0 only (MIPFILTER NONE),
// so any of it in a frame is a fault.
constexpr WORD kWrongLevel = 0xF81F;

// Every draw succeeds and reports a height of 0, so the overlay code runs its normal path while no
// pixel of the cube is covered.
class SilentFont final : public D3DXFont {
public:
    HRESULT DrawText(std::string_view, const RECT*, DWORD, D3DCOLOR, INT* height) override {
        if (height != nullptr) *height = 0;
        return D3D_OK;
    }
};

class FixedFontView final : public IFont {
public:
    HRESULT get_hFont(HFONT* font) override {
        // Static because the caller receives a pointer to it, which has to stay valid after this
        // view is released.
        static const FontHandle handle = {"Verdana", "", 0, 16};
        *font = &handle;
        return D3D_OK;
    }
};

// Property writes are accepted and dropped: QueryIFont gives the same fixed font whatever was set
// before.
class FixedStdFont final : public StdFont {
public:
    HRESULT PutProperty(DISPID, const Variant&) override { return D3D_OK; }
    HRESULT QueryIFont(Ref<IFont>* font) override {
        *font = std::make_shared<FixedFontView>();
        return D3D_OK;
    }
};

// The helper object with text that draws nothing and a texture made from known texels on the
// device itself (CreateTexture), with the sizes and format the demo asks for.
class SceneOnlyD3DX8 final : public D3DX8 {
public:
    SceneOnlyD3DX8(const std::vector<WORD>& texels, int side) : texels_(texels), side_(side) {}

    HRESULT CreateFont(const Ref<Direct3DDevice8>&, HFONT, Ref<D3DXFont>* result) override {
        *result = std::make_shared<SilentFont>();
        return D3D_OK;
    }
    HRESULT DrawText(const Ref<D3DXFont>&, D3DCOLOR, std::string_view, RECT*, DWORD,
                     INT* height) override {
        if (height != nullptr) *height = 0;
        return D3D_OK;
    }
    HRESULT CreateTextureFromFileEx(const Ref<Direct3DDevice8>& device, const std::string&,
                                    UINT width, UINT height, UINT mipLevels, DWORD usage,
                                    D3DFORMAT format, D3DPOOL pool, DWORD, DWORD, D3DCOLOR,
                                    D3DXIMAGE_INFO*, void*,
                                    Ref<Direct3DTexture8>* texture) override {
        // The copy below reads side_ × side_ 16-bit texels, so any other size or format is
        // refused, and set-up fails instead of reading outside the array.
        if (width != static_cast<UINT>(side_) || height != static_cast<UINT>(side_) ||
            format != D3DFMT_R5G6B5) {
            return platform::Fail(D3DERR_INVALIDCALL,
                                  "test texture: not the size the demo asks for");
        }
        // D3DX_DEFAULT asks for the full mip chain, which CreateTexture spells as 0.
        const UINT levels = mipLevels == D3DX_DEFAULT ? 0 : mipLevels;
        Ref<Direct3DTexture8> made;
        const HRESULT hr = device->CreateTexture(width, height, levels, usage, format, pool, &made);
        if (FAILED(hr)) return hr;
        for (DWORD level = 0; level < made->GetLevelCount(); ++level) {
            D3DSURFACE_DESC desc = {};
            D3DLOCKED_RECT locked = {};
            if (FAILED(made->GetLevelDesc(level, &desc)) ||
                FAILED(made->LockRect(level, &locked, nullptr, 0))) {
                return platform::Fail(E_FAIL, "test texture: a level cannot be filled");
            }
            for (UINT y = 0; y < desc.Height; ++y) {
                // Pitch counts bytes and may exceed the row's texels, so the offset is added to a
                // byte pointer before the cast to WORD.
                auto* row = reinterpret_cast<WORD*>(static_cast<BYTE*>(locked.pBits) +
                                                    std::size_t{y} * locked.Pitch);
                if (level == 0) {
                    // The source rows are packed without padding: at width 128, row 2 starts at
                    // texel 256.
                    std::copy_n(&texels_[std::size_t{y} * width], width, row);
                } else {
                    std::fill_n(row, desc.Width, kWrongLevel);
                }
            }
            made->UnlockRect(level);
        }
        *texture = std::move(made);
        return D3D_OK;
    }

private:
    // A reference to the DemoDevice's own vector, which therefore has to outlive this object.
    const std::vector<WORD>& texels_;
    int side_;
};

}  // namespace

// A form host without a window or message loop: the tests drive each pass themselves, and the tick
// count stays at 0, so no result varies with the clock.
class DemoDevice::Host final : public window::FormHost {
public:
    explicit Host(HWND handle) : handle_(handle) {}
    void Show() override {}
    void DispatchEvents() override {}
    void Unload() override {}
    void End() override {}
    HWND hWnd() override { return handle_; }
    std::string ExecutableDirectory() override { return "."; }
    std::uint32_t GetTickCount() override { return 0; }

private:
    HWND handle_;
};

// For example, texel (8, 0) lies in column 1, row 0: red 3, green 12, blue 28, packed as 0x199C.
// The channels are not masked, so side can be at most 144; beyond that green passes 63 and spills
// into red.
std::vector<WORD> MakeTestTexels(int side) {
    std::vector<WORD> texels(std::size_t(side) * side);
    for (int y = 0; y < side; ++y) {
        for (int x = 0; x < side; ++x) {
            const int column = x / 8;
            const int row = y / 8;
            const unsigned r5 = 2 + column;                          // 2..17
            const unsigned g6 = 12 + 3 * row;                        // 12..57
            const unsigned b5 = ((column + row) & 1) != 0 ? 28 : 9;  // checkerboard
            texels[std::size_t(y) * side + x] = static_cast<WORD>(r5 << 11 | g6 << 5 | b5);
        }
    }
    return texels;
}

// Members are built in the order of their declaration, so target_ already exists when its handle
// goes to the host, although it is not listed here.
DemoDevice::DemoDevice(std::vector<WORD> texels, int side)
    : texels_(std::move(texels)), side_(side), host_(std::make_unique<Host>(target_.Handle())) {
    window::PlatformObjects objects;
    objects.NewDirectX8 = [] { return CreateSoftwareDirectX8(); };
    // Captures this and passes texels_ by reference, which relies on the DemoDevice never moving;
    // its copy operations are deleted and Create builds it on the heap.
    objects.NewD3DX8 = [this]() -> Ref<D3DX8> {
        return std::make_shared<SceneOnlyD3DX8>(texels_, side_);
    };
    objects.NewStdFont = []() -> Ref<StdFont> { return std::make_shared<FixedStdFont>(); };
    form_ = std::make_unique<frmMain>(*host_, std::move(objects));
}

// Defined here, where Host is complete, as the unique_ptr to it needs for deletion.
DemoDevice::~DemoDevice() = default;

std::unique_ptr<DemoDevice> DemoDevice::Create(std::vector<WORD> texels, int side,
                                               std::string* why) {
    // The texture copy trusts this size when it indexes rows.
    assert(texels.size() == std::size_t(side) * side);
    // Plain new, since make_unique cannot reach the private constructor.
    std::unique_ptr<DemoDevice> demo(new DemoDevice(std::move(texels), side));
    if (!demo->form_->Initialise()) {
        *why = "Initialise: " + demo->form_->SetupFailure();
        return nullptr;
    }
    return demo;
}

// Overwrites both the angle and the light before the pass, so a test can jump to any angle without
// running the passes that lead to it.
void DemoDevice::FramePass(float angleBefore, int light) {
    form_->RotationAngle = angleBefore;
    form_->ActiveLight = static_cast<std::int16_t>(light);
    form_->FramePass();
}

void DemoDevice::Render() { form_->Render(); }

float DemoDevice::RotationAngle() const { return form_->RotationAngle; }

const D3DMATRIX& DemoDevice::WorldMatrix() const { return form_->WorldMatrix; }

std::span<const WORD> DemoDevice::Frame() const { return target_.Frame(); }

// Vertices, lights, view and projection come from the form as Initialise left them. The world
// matrix is left out because it changes with each pass; WorldMatrix() gives it separately.
SceneData DemoDevice::Scene() const {
    SceneData scene;
    std::copy(std::begin(form_->CubeVertices), std::end(form_->CubeVertices), scene.vertices);
    std::copy(std::begin(form_->Lights), std::end(form_->Lights), scene.lights);
    scene.material = kSceneMaterial;
    scene.ambient = kSceneAmbient;
    scene.view = form_->ViewMatrix;
    scene.projection = form_->ProjectionMatrix;
    scene.textureSide = side_;
    scene.texels = texels_;
    return scene;
}

}  // namespace reference
