// The demo's frame (clear, the 12 lit and textured triangles of the cube, present to an off-screen
// target, 640 × 480) on the software device, once per span loop target that this processor (or
// WebAssembly engine) runs: natively the x86-64 or arm64 targets, in the page's build WASM alone.
// scripts/bench-web sets the page's frame beside the native SSE4 one in one run.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "platform/raster/span_loop.h"
#include "tests/reference/demo_device.h"

namespace {

constexpr int kTextureSide = 128;
constexpr float kFrameAngle = 30.0f;  // an angle where three faces of the cube face the camera
constexpr int kLight = 0;             // the demo starts with the directional light

void DeviceFrameOnTarget(benchmark::State& state, std::int64_t target) {
    std::string why;
    std::unique_ptr<reference::DemoDevice> demo = reference::DemoDevice::Create(
        reference::MakeTestTexels(kTextureSide), kTextureSide, &why);
    if (!demo) {
        state.SkipWithError(why.c_str());
        return;
    }
    raster::UseSpanLoopTarget(target);
    demo->FramePass(kFrameAngle - 0.1f, kLight);
    for (auto _ : state) {
        demo->Render();
        benchmark::DoNotOptimize(demo->Frame().data());
    }
    raster::UseSpanLoopTarget(0);
    state.counters["fps"] = benchmark::Counter(1.0, benchmark::Counter::kIsIterationInvariantRate);
}

}  // namespace

int main(int argc, char** argv) {
    for (const raster::SpanLoopTarget& target : raster::SpanLoopTargets()) {
        benchmark::RegisterBenchmark((std::string("DeviceFrameOnTarget/") + target.name).c_str(),
                                     DeviceFrameOnTarget, target.bits)
            ->UseRealTime()
            ->Unit(benchmark::kMicrosecond);
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
