// Drawing the demo's three overlay lines with the overlay font onto a 640 × 480 R5G6B5 back
// buffer, glyph cache warm, as Render does once per frame.
#include <algorithm>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "platform/d3dx8/d3dx8.h"
#include "platform/std_font/std_font.h"
#include "tests/support/scene_buffer_device.h"

namespace {

using testing_support::SceneBufferDevice;

// state.range(0) 0: every line in the overlay's amber, as the demo draws, over the text drawn the
// time before; 1: each line in another colour, which rebuilds the font's blend tables on every
// call; 2: in amber over black, as in the demo, where the clear before each frame refills what the
// text drew: here the rows of the three rectangles are refilled with black before each draw, and
// that fill is timed with it.
void DrawOverlay(benchmark::State& state) {
    auto device = std::make_shared<SceneBufferDevice>(640, 480);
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
    const bool newColourEachLine = state.range(0) == 1;
    const bool overBlack = state.range(0) == 2;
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
        if (overBlack) {
            for (const RECT& r : rects) {
                for (int y = r.top; y < r.bottom; ++y) {
                    std::fill_n(device->pixels.begin() + y * device->width + r.left,
                                r.right - r.left, WORD{0});
                }
            }
        }
        draw();
        benchmark::DoNotOptimize(device->pixels.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(DrawOverlay)
    ->Arg(0)
    ->Arg(1)
    ->Arg(2)
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(9)
    ->ReportAggregatesOnly(true);

}  // namespace

BENCHMARK_MAIN();
