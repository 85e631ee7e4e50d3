// The presenter's convert-and-scale: the device's 640 × 480 R5G6B5 frame converted to XRGB8888 and
// scaled by the sharp rule into its rect of a 1280×720, 1920×1080 and 3840×2160 screen, on the best
// processor target (Scale/<size>, what the program runs) and on each target this processor has
// (ScaleOnTarget/<target>/<size>). Beside them a floor no routine writing the rect can beat:
// filling the rect's rows with one value (Floor/<size>). And what a frame of the turning cube
// draws again: the screen pixels that the box the cube stays inside (the frame's 252 × 196 at
// (194, 142)) reaches, found and scaled (ScaleCube/<size>). At 60 frames a second, t µs a frame is
// 0.006·t % of one core.
#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "platform/window/frame_scaler.h"

namespace {

constexpr int kFrameWidth = 640, kFrameHeight = 480;

struct ScreenSize {
    int width, height;
    const char* name;
};
constexpr ScreenSize kScreens[] = {
    {1280, 720, "1280x720"}, {1920, 1080, "1920x1080"}, {3840, 2160, "3840x2160"}};

// A frame whose neighbours differ in every channel, so no blend is trivial.
std::vector<std::uint16_t> PatternFrame() {
    std::vector<std::uint16_t> frame(static_cast<std::size_t>(kFrameWidth) * kFrameHeight);
    std::uint32_t state = 1;
    for (std::uint16_t& pixel : frame) {
        state = state * 1664525u + 1013904223u;
        pixel = static_cast<std::uint16_t>(state >> 16);
    }
    return frame;
}

void SetFrameRate(benchmark::State& state) {
    state.counters["fps"] = benchmark::Counter(1.0, benchmark::Counter::kIsIterationInvariantRate);
}

void Scale(benchmark::State& state, ScreenSize size) {
    const std::vector<std::uint16_t> frame = PatternFrame();
    const std::size_t pitch = static_cast<std::size_t>(size.width) * 4;
    std::vector<std::uint8_t> screen(pitch * static_cast<std::size_t>(size.height));
    const window::FrameRect rect =
        window::FitFrame(kFrameWidth, kFrameHeight, size.width, size.height);
    const window::FrameScaler scaler(kFrameWidth, kFrameHeight, rect, window::PixelLayout{});
    window::FillBars(screen.data(), pitch, size.width, size.height, rect);
    for (auto _ : state) {
        scaler.Scale(frame.data(), kFrameWidth, screen.data(), pitch);
        benchmark::DoNotOptimize(screen.data());
        benchmark::ClobberMemory();
    }
    SetFrameRate(state);
}

void ScaleCube(benchmark::State& state, ScreenSize size) {
    const std::vector<std::uint16_t> frame = PatternFrame();
    const std::size_t pitch = static_cast<std::size_t>(size.width) * 4;
    std::vector<std::uint8_t> screen(pitch * static_cast<std::size_t>(size.height));
    const window::FrameRect rect =
        window::FitFrame(kFrameWidth, kFrameHeight, size.width, size.height);
    const window::FrameScaler scaler(kFrameWidth, kFrameHeight, rect, window::PixelLayout{});
    const window::FrameRect cube{194, 142, 252, 196};
    for (auto _ : state) {
        const window::FrameRect part = scaler.ScreenReach(cube);
        scaler.ScalePart(frame.data(), kFrameWidth, screen.data(), pitch, part);
        benchmark::DoNotOptimize(screen.data());
        benchmark::ClobberMemory();
    }
    SetFrameRate(state);
}

void ScaleOnTarget(benchmark::State& state, std::int64_t target, ScreenSize size) {
    window::UseFrameScalerTarget(target);
    Scale(state, size);
    window::UseFrameScalerTarget(0);
}

void Floor(benchmark::State& state, ScreenSize size) {
    const std::size_t pitch = static_cast<std::size_t>(size.width) * 4;
    std::vector<std::uint8_t> screen(pitch * static_cast<std::size_t>(size.height));
    const window::FrameRect rect =
        window::FitFrame(kFrameWidth, kFrameHeight, size.width, size.height);
    int value = 0;
    for (auto _ : state) {
        for (int y = 0; y < rect.height; ++y)
            std::memset(screen.data() + static_cast<std::size_t>(rect.y + y) * pitch +
                            static_cast<std::size_t>(rect.x) * 4,
                        value, static_cast<std::size_t>(rect.width) * 4);
        value = (value + 1) & 0xFF;
        benchmark::DoNotOptimize(screen.data());
        benchmark::ClobberMemory();
    }
    SetFrameRate(state);
}

}  // namespace

int main(int argc, char** argv) {
    // Registered at run time, when the targets are known.
    for (const ScreenSize& size : kScreens) {
        benchmark::RegisterBenchmark((std::string("Scale/") + size.name).c_str(), Scale, size)
            ->UseRealTime()
            ->Unit(benchmark::kMicrosecond);
    }
    for (const ScreenSize& size : kScreens) {
        benchmark::RegisterBenchmark((std::string("ScaleCube/") + size.name).c_str(), ScaleCube,
                                     size)
            ->UseRealTime()
            ->Unit(benchmark::kMicrosecond);
    }
    for (const ScreenSize& size : kScreens) {
        benchmark::RegisterBenchmark((std::string("Floor/") + size.name).c_str(), Floor, size)
            ->UseRealTime()
            ->Unit(benchmark::kMicrosecond);
    }
    for (const window::FrameScalerTarget& target : window::FrameScalerTargets()) {
        for (const ScreenSize& size : kScreens) {
            benchmark::RegisterBenchmark(
                (std::string("ScaleOnTarget/") + target.name + "/" + size.name).c_str(),
                ScaleOnTarget, target.bits, size)
                ->UseRealTime()
                ->Unit(benchmark::kMicrosecond);
        }
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
