// The span loop alone on the demo's frame: the triangles the rasterizer hands the span loop for the
// frame (recorded once from a frame pass on the software device) drawn again and again into the
// device's own buffers, on each target this processor has (SpanLoop/<target>) and on the one the
// dispatch picks (SpanLoop/dispatched). No clear, no present and no triangle set-up: what is left
// of the frame's time is the span loop's. Each run draws the same pixels as the frame: the depth
// buffer holds the frame's own depths, which the default depth test (less or equal) passes again.
//
// Counters: pixels, the pixels a frame draws, and ns/pixel.
#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/raster/rasterizer.h"
#include "platform/raster/span_loop.h"
#include "tests/reference/demo_device.h"

namespace {

constexpr int kTextureSide = 128;
constexpr float kFrameAngle = 30.0f;  // an angle where three faces of the cube face the camera
constexpr int kLight = 0;             // the demo starts with the directional light

struct RecordedFrame {
    std::unique_ptr<reference::DemoDevice> demo;
    std::vector<raster::SpanLoopCall> calls;
    std::int64_t pixels = 0;
};

void DrawCalls(const std::vector<raster::SpanLoopCall>& calls,
               const std::vector<raster::FillRoutine>& routines) {
    for (std::size_t i = 0; i < calls.size(); ++i)
        routines[i](calls[i].setup, *calls[i].target, calls[i].texture);
}

std::vector<raster::FillRoutine> RoutinesOf(const std::vector<raster::SpanLoopCall>& calls) {
    std::vector<raster::FillRoutine> routines;
    for (const raster::SpanLoopCall& call : calls) routines.push_back(raster::SpanLoop(call.key));
    return routines;
}

// The pixels the calls draw: a pixel is drawn when it changes from a fill of one value or, where
// it was drawn in that value, from a fill of another.
std::int64_t CountPixels(const std::vector<raster::SpanLoopCall>& calls) {
    raster::Framebuffer& target = *calls.front().target;
    const raster::PixelRect all{0, 0, target.Width(), target.Height()};
    const std::size_t size = std::size_t(target.Pitch()) * target.Height();
    std::vector<WORD> drawn[2];
    const WORD fills[2] = {0x0000, 0xFFFF};
    for (int i = 0; i < 2; ++i) {
        target.ClearColour(all, fills[i]);
        DrawCalls(calls, RoutinesOf(calls));
        drawn[i].assign(target.ColourStorage(), target.ColourStorage() + size);
    }
    std::int64_t pixels = 0;
    for (std::size_t p = 0; p < size; ++p)
        pixels += drawn[0][p] != fills[0] || drawn[1][p] != fills[1];
    return pixels;
}

RecordedFrame& Frame() {
    static RecordedFrame frame = [] {
        RecordedFrame f;
        std::string why;
        f.demo = reference::DemoDevice::Create(reference::MakeTestTexels(kTextureSide),
                                               kTextureSide, &why);
        if (!f.demo) return f;
        raster::RecordSpanLoopCalls(&f.calls);
        f.demo->FramePass(kFrameAngle - 0.1f, kLight);
        raster::RecordSpanLoopCalls(nullptr);
        if (!f.calls.empty()) f.pixels = CountPixels(f.calls);
        return f;
    }();
    return frame;
}

void SpanLoop(benchmark::State& state, std::int64_t target) {
    RecordedFrame& frame = Frame();
    if (frame.calls.empty()) {
        state.SkipWithError("no frame recorded");
        return;
    }
    raster::UseSpanLoopTarget(target);
    const std::vector<raster::FillRoutine> routines = RoutinesOf(frame.calls);
    raster::UseSpanLoopTarget(0);
    for (auto _ : state) {
        DrawCalls(frame.calls, routines);
        benchmark::DoNotOptimize(frame.calls.front().target->ColourStorage());
        benchmark::ClobberMemory();
    }
    state.counters["pixels"] = double(frame.pixels);
    state.counters["ns/pixel"] = benchmark::Counter(
        double(frame.pixels) * 1e-9,
        benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::RegisterBenchmark("SpanLoop/dispatched", SpanLoop, std::int64_t{0})
        ->UseRealTime()
        ->Unit(benchmark::kMicrosecond);
    for (const raster::SpanLoopTarget& target : raster::SpanLoopTargets()) {
        benchmark::RegisterBenchmark((std::string("SpanLoop/") + target.name).c_str(), SpanLoop,
                                     target.bits)
            ->UseRealTime()
            ->Unit(benchmark::kMicrosecond);
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
