// The demo's frame (clear, the 12 lit and textured triangles of the cube, present to an off-screen
// target, 640 × 480) on the software device, the same frame drawn by Mesa's llvmpipe
// (fixed-function OpenGL through EGL's surfaceless platform, read back into memory), and a floor
// that no renderer of this frame can beat: clearing the 16-bit colour and depth buffers and copying
// the colour buffer once. Ends with the three rates in frames per second and their ratios (the
// medians when the runs are repeated, --benchmark_repetitions=N).
//
// The device's frame is measured on the best processor target of the span loop (DeviceFrame, what
// the program runs) and again on each target this processor has (DeviceFrameOnTarget/<target>),
// side by side, so that a regression on one target shows. DeviceFrame draws the same frame over
// and over; DeviceFrameTurning turns the cube on between frames, as the program does.
//
// llvmpipe takes its rasteriser thread count from LP_NUM_THREADS once per process, when EGL's
// display is first initialised (a later context in the same process keeps the first count), so each
// of its settings is measured in a child process of its own that times its frames and reports each
// one.
#include <benchmark/benchmark.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "platform/raster/span_loop.h"
#include "tests/reference/demo_device.h"
#include "tests/reference/gl_scene.h"

namespace {

using reference::DemoDevice;
using reference::GlScene;

constexpr int kTextureSide = 128;
constexpr float kFrameAngle = 30.0f;  // an angle where three faces of the cube face the camera
constexpr int kLight = 0;             // the demo starts with the directional light
constexpr int kDefaultThreads = -1;   // LP_NUM_THREADS unset: llvmpipe's own choice

std::unique_ptr<DemoDevice> MakeDemo(benchmark::State& state) {
    std::string why;
    std::unique_ptr<DemoDevice> demo =
        DemoDevice::Create(reference::MakeTestTexels(kTextureSide), kTextureSide, &why);
    if (!demo) {
        state.SkipWithError(why.c_str());
        return nullptr;
    }
    demo->FramePass(kFrameAngle - 0.1f, kLight);
    return demo;
}

void SetFrameRate(benchmark::State& state) {
    state.counters["fps"] = benchmark::Counter(1.0, benchmark::Counter::kIsIterationInvariantRate);
}

void DrawDeviceFrames(benchmark::State& state) {
    std::unique_ptr<DemoDevice> demo = MakeDemo(state);
    if (!demo) return;
    for (auto _ : state) {
        demo->Render();
        benchmark::DoNotOptimize(demo->Frame().data());
    }
    SetFrameRate(state);
}

// The span loop on the target the dispatch picks, as the program runs it.
void DeviceFrame(benchmark::State& state) {
    raster::UseSpanLoopTarget(0);
    DrawDeviceFrames(state);
}

// The frame as the program's loop draws it, the cube turned on by a step each pass, so that
// every frame differs from the one before as the program's do: what the device's change tracking
// costs where most of what was drawn moves.
void DeviceFrameTurning(benchmark::State& state) {
    raster::UseSpanLoopTarget(0);
    std::unique_ptr<DemoDevice> demo = MakeDemo(state);
    if (!demo) return;
    for (auto _ : state) {
        demo->FramePass(demo->RotationAngle(), kLight);
        benchmark::DoNotOptimize(demo->Frame().data());
    }
    SetFrameRate(state);
}

// The span loop pinned to one target for the run; the demo's device picks its span routines per
// draw, so the pin takes effect from the first frame.
void DeviceFrameOnTarget(benchmark::State& state, std::int64_t target) {
    raster::UseSpanLoopTarget(target);
    DrawDeviceFrames(state);
    raster::UseSpanLoopTarget(0);
}

// --- llvmpipe in a child process --------------------------------------------------------------

bool WriteAll(int fd, const void* data, std::size_t size) {
    const char* p = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t n = write(fd, p, size);
        if (n <= 0) return false;
        p += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

bool ReadAll(int fd, void* data, std::size_t size) {
    char* p = static_cast<char*>(data);
    while (size > 0) {
        const ssize_t n = read(fd, p, size);
        if (n <= 0) return false;
        p += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

// The child: makes its context with the thread count asked for, says which renderer answered (or
// why none did), then for every request draws one frame and answers with the seconds it took.
[[noreturn]] void ServeFrames(int threads, const reference::SceneData& scene,
                              const D3DMATRIX& world, int requests, int answers) {
    if (threads == kDefaultThreads) {
        unsetenv("LP_NUM_THREADS");
    } else {
        setenv("LP_NUM_THREADS", std::to_string(threads).c_str(), 1);
    }
    std::string why;
    std::unique_ptr<GlScene> llvmpipe = GlScene::Create(scene, GlScene::Format::Rgb565, &why);
    std::string hello = llvmpipe ? "ok " + llvmpipe->Renderer() : "no " + why;
    const std::uint32_t length = static_cast<std::uint32_t>(hello.size());
    if (!WriteAll(answers, &length, sizeof length) || !WriteAll(answers, hello.data(), length) ||
        !llvmpipe) {
        _exit(1);
    }
    llvmpipe->DrawFrame(world, kLight);
    char request = 0;
    while (ReadAll(requests, &request, 1) && request == 'f') {
        const auto start = std::chrono::steady_clock::now();
        llvmpipe->DrawFrame(world, kLight);
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        const double seconds = took.count();
        if (!WriteAll(answers, &seconds, sizeof seconds)) break;
    }
    _exit(0);
}

void LlvmpipeFrame(benchmark::State& state, int threads) {
    // The scene and the world transform come from the demo's own set-up on the software device, so
    // both renderers draw the very same frame. This process never starts EGL.
    std::unique_ptr<DemoDevice> demo = MakeDemo(state);
    if (!demo) return;
    const reference::SceneData scene = demo->Scene();
    const D3DMATRIX world = demo->WorldMatrix();

    int toChild[2], fromChild[2];
    if (pipe(toChild) != 0 || pipe(fromChild) != 0) {
        state.SkipWithError("pipe failed");
        return;
    }
    const pid_t child = fork();
    if (child < 0) {
        state.SkipWithError("fork failed");
        return;
    }
    if (child == 0) {
        close(toChild[1]);
        close(fromChild[0]);
        ServeFrames(threads, scene, world, toChild[0], fromChild[1]);
    }
    close(toChild[0]);
    close(fromChild[1]);

    std::uint32_t length = 0;
    std::string hello;
    if (ReadAll(fromChild[0], &length, sizeof length) && length < 4096) {
        hello.resize(length);
        if (!ReadAll(fromChild[0], hello.data(), length)) hello.clear();
    }
    if (hello.rfind("ok ", 0) == 0) {
        state.SetLabel(hello.substr(3));
        for (auto _ : state) {
            double seconds = 0;
            const char request = 'f';
            if (!WriteAll(toChild[1], &request, 1) ||
                !ReadAll(fromChild[0], &seconds, sizeof seconds)) {
                state.SkipWithError("the llvmpipe process stopped answering");
                break;
            }
            state.SetIterationTime(seconds);
        }
        SetFrameRate(state);
    } else {
        state.SkipWithError(hello.empty() ? "the llvmpipe process failed" : hello.c_str() + 3);
    }
    const char stop = 's';
    WriteAll(toChild[1], &stop, 1);
    close(toChild[1]);
    close(fromChild[0]);
    int status = 0;
    waitpid(child, &status, 0);
}

// --- the floor ---------------------------------------------------------------------------------

void Floor(benchmark::State& state) {
    constexpr std::size_t kPixels = std::size_t{reference::kFrameWidth} * reference::kFrameHeight;
    std::vector<WORD> colour(kPixels), depth(kPixels), presented(kPixels);
    for (auto _ : state) {
        std::memset(colour.data(), 0, kPixels * sizeof(WORD));
        std::memset(depth.data(), 0xFF, kPixels * sizeof(WORD));
        benchmark::ClobberMemory();
        std::memcpy(presented.data(), colour.data(), kPixels * sizeof(WORD));
        benchmark::DoNotOptimize(presented.data());
        benchmark::DoNotOptimize(depth.data());
        benchmark::ClobberMemory();
    }
    SetFrameRate(state);
}

// LP_NUM_THREADS=0 rasterises on the drawing thread itself; 1 hands the work to one rasteriser
// thread; unset, llvmpipe starts one per core.
BENCHMARK_CAPTURE(LlvmpipeFrame, lp_threads_0, 0)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(LlvmpipeFrame, lp_threads_1, 1)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(LlvmpipeFrame, lp_threads_default, kDefaultThreads)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(Floor)->UseRealTime()->Unit(benchmark::kMicrosecond);

// Whether a run failed or was skipped: Google Benchmark 1.7 says so in error_occurred, 1.8 and later
// in skipped (which took its place).
template <typename BenchmarkRun>
bool RunSkipped(const BenchmarkRun& run) {
    if constexpr (requires { run.skipped; }) {
        return static_cast<bool>(run.skipped);
    } else {
        return run.error_occurred;
    }
}

// Keeps the frame rate of every run (the median when runs are repeated) for the summary.
class SummaryReporter final : public benchmark::ConsoleReporter {
public:
    SummaryReporter() : ConsoleReporter(isatty(STDOUT_FILENO) ? OO_ColorTabular : OO_Tabular) {}

    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (RunSkipped(run)) continue;
            const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
            if (run.run_type == Run::RT_Aggregate && !median) continue;
            const auto fps = run.counters.find("fps");
            if (fps == run.counters.end()) continue;
            const std::string name = run.run_name.str();
            if (median || medianSeen_.count(name) == 0) rates_[name] = fps->second.value;
            if (median) medianSeen_[name] = true;
        }
    }

    void PrintSummary() const {
        double device = 0, floor = 0, llvmpipe = 0;
        std::string fastest;
        for (const auto& [name, fps] : rates_) {
            if (name.rfind("DeviceFrame/", 0) == 0) device = fps;
            if (name.rfind("Floor", 0) == 0) floor = fps;
            if (name.rfind("LlvmpipeFrame", 0) == 0 && fps > llvmpipe) {
                llvmpipe = fps;
                fastest = name;
            }
        }
        if (device <= 0 || floor <= 0 || llvmpipe <= 0) {
            std::printf("\nsummary: not every frame was measured\n");
            return;
        }
        std::printf("\nframes per second: device %.0f, llvmpipe %.0f (fastest: %s), floor %.0f\n",
                    device, llvmpipe, fastest.c_str(), floor);
        std::printf(
            "device / llvmpipe = %.2f (goal: 10 or more); floor / device = %.2f (goal: 3 or "
            "less)\n",
            device / llvmpipe, floor / device);
        std::printf("the device's frame per span loop target, best first:");
        for (const raster::SpanLoopTarget& target : raster::SpanLoopTargets()) {
            const auto run = rates_.find(std::string("DeviceFrameOnTarget/") + target.name +
                                         "/real_time");
            if (run == rates_.end() || run->second <= 0) continue;
            std::printf(" %s %.1f us (%.2fx the floor);", target.name, 1e6 / run->second,
                        floor / run->second);
        }
        std::printf("\n");
    }

private:
    std::map<std::string, double> rates_;
    std::map<std::string, bool> medianSeen_;
};

}  // namespace

int main(int argc, char** argv) {
    // A child that died must show as a failed read or write, not end this process.
    std::signal(SIGPIPE, SIG_IGN);
    // Registered at run time, when the targets are known, so these run after the floor: the
    // dispatched frame first, the turning one, then one per target, each on a processor as warm as
    // the next.
    benchmark::RegisterBenchmark("DeviceFrame", DeviceFrame)
        ->UseRealTime()
        ->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("DeviceFrameTurning", DeviceFrameTurning)
        ->UseRealTime()
        ->Unit(benchmark::kMicrosecond);
    for (const raster::SpanLoopTarget& target : raster::SpanLoopTargets()) {
        benchmark::RegisterBenchmark((std::string("DeviceFrameOnTarget/") + target.name).c_str(),
                                     DeviceFrameOnTarget, target.bits)
            ->UseRealTime()
            ->Unit(benchmark::kMicrosecond);
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    SummaryReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.PrintSummary();
    benchmark::Shutdown();
    return 0;
}
