// Drawing the demo's three overlay lines with the overlay font onto a 640 × 480 R5G6B5 back
// buffer, glyph cache warm, as Render does once per frame.
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "platform/d3dx8/d3dx8.h"
#include "platform/window/std_font.h"

namespace {

// Only the scene's back buffer matters to text drawing; every other call is a no-op.
class BackBufferDevice final : public Direct3DDevice8 {
public:
    HRESULT GetSceneTarget(SceneTarget* target) override {
        *target = {pixels.data(), 640, 480, 640};
        return D3D_OK;
    }
    HRESULT BeginScene() override { return D3D_OK; }
    HRESULT EndScene() override { return D3D_OK; }
    HRESULT SetVertexShader(DWORD) override { return D3D_OK; }
    HRESULT SetRenderState(D3DRENDERSTATETYPE, DWORD) override { return D3D_OK; }
    HRESULT GetRenderState(D3DRENDERSTATETYPE, DWORD*) override { return D3D_OK; }
    HRESULT SetTransform(D3DTRANSFORMSTATETYPE, const D3DMATRIX*) override { return D3D_OK; }
    HRESULT GetTransform(D3DTRANSFORMSTATETYPE, D3DMATRIX*) override { return D3D_OK; }
    HRESULT SetViewport(const D3DVIEWPORT8*) override { return D3D_OK; }
    HRESULT GetViewport(D3DVIEWPORT8*) override { return D3D_OK; }
    HRESULT CreateVertexBuffer(UINT, DWORD, DWORD, D3DPOOL, Ref<Direct3DVertexBuffer8>*) override {
        return D3DERR_INVALIDCALL;
    }
    HRESULT CreateTexture(UINT, UINT, UINT, DWORD, D3DFORMAT, D3DPOOL,
                          Ref<Direct3DTexture8>*) override {
        return D3DERR_INVALIDCALL;
    }
    HRESULT SetMaterial(const D3DMATERIAL8*) override { return D3D_OK; }
    HRESULT GetMaterial(D3DMATERIAL8*) override { return D3D_OK; }
    HRESULT SetLight(DWORD, const D3DLIGHT8*) override { return D3D_OK; }
    HRESULT GetLight(DWORD, D3DLIGHT8*) override { return D3D_OK; }
    HRESULT LightEnable(DWORD, BOOL) override { return D3D_OK; }
    HRESULT GetLightEnable(DWORD, BOOL*) override { return D3D_OK; }
    HRESULT Clear(DWORD, const D3DRECT*, DWORD, D3DCOLOR, float, DWORD) override { return D3D_OK; }
    HRESULT SetTexture(DWORD, const Ref<Direct3DBaseTexture8>&) override { return D3D_OK; }
    HRESULT SetStreamSource(UINT, const Ref<Direct3DVertexBuffer8>&, UINT) override {
        return D3D_OK;
    }
    HRESULT DrawPrimitive(D3DPRIMITIVETYPE, UINT, UINT) override { return D3D_OK; }
    HRESULT Present(const RECT*, const RECT*, HWND, const void*) override { return D3D_OK; }

    std::vector<WORD> pixels = std::vector<WORD>(640 * 480);
};

// state.range(0) 0: every line in the overlay's amber, as the demo draws; 1: each line in another
// colour, which rebuilds the font's blend tables on every call.
void DrawOverlay(benchmark::State& state) {
    auto device = std::make_shared<BackBufferDevice>();
    Ref<StdFont> fontSpec = CreateStdFont();
    Ref<IFont> fontDesc;
    HFONT handle = nullptr;
    Ref<D3DX8> helper = CreateD3DX8();
    Ref<D3DXFont> font;
    if (FAILED(fontSpec->PutProperty(DISPID_FONT_NAME, std::string("Verdana"))) ||
        FAILED(fontSpec->PutProperty(DISPID_FONT_SIZE, std::int16_t{12})) ||
        FAILED(fontSpec->QueryIFont(&fontDesc)) || FAILED(fontDesc->get_hFont(&handle)) ||
        FAILED(helper->CreateFont(device, handle, &font))) {
        state.SkipWithError(platform::LastFailureReason().c_str());
        return;
    }
    const bool newColourEachLine = state.range(0) != 0;
    const D3DCOLOR colours[3] = {0xFFFFCC00, newColourEachLine ? 0x80FFFFFFu : 0xFFFFCC00u,
                                 newColourEachLine ? 0xFF00FF00u : 0xFFFFCC00u};
    const std::string lines[3] = {"0fps", "Current Active Light: 1", "Press 1 - 3 keys to change"};
    const RECT rects[3] = {{0, 0, 75, 20}, {0, 20, 250, 40}, {0, 40, 250, 60}};
    const auto draw = [&] {
        for (int i = 0; i < 3; ++i) {
            RECT rect = rects[i];
            if (FAILED(helper->DrawText(font, colours[i], lines[i], &rect, 0, nullptr))) {
                return false;
            }
        }
        return true;
    };
    if (!draw()) {  // warms the glyph cache
        state.SkipWithError(platform::LastFailureReason().c_str());
        return;
    }
    for (auto _ : state) {
        draw();
        benchmark::DoNotOptimize(device->pixels.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(DrawOverlay)
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(9)
    ->ReportAggregatesOnly(true);

}  // namespace

BENCHMARK_MAIN();
