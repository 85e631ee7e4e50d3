// lesson01-capture: runs the program's very own Load handler on the off-screen windowing layer, with
// scripted clicks, keys and clock, and writes chosen frames as PNG files.
//
//   lesson01-capture [--frames N] [--key PASS:CODE]... [--shot PASS:FILE.png]... [--ms-per-pass MS]
#include <charconv>
#include <csignal>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/frm_main.h"
#include "platform/d3d8/result.h"
#include "platform/window/executable_directory.h"
#include "platform/window/offscreen/offscreen_host.h"
#include "tools/shot_writer.h"

namespace {

constexpr int kUsageStatus = 64;
constexpr std::uint32_t kScriptedClockStart = 1000000;

struct Shot {
    int pass;
    std::string file;
    std::ptrdiff_t number = -1;  // in the shot writer, once the pass is presented
};

struct Options {
    int frames = 1;
    std::vector<std::pair<int, std::int16_t>> keys;
    std::vector<Shot> shots;
    bool scriptedClock = false;
    std::uint32_t msPerPass = 0;
};

int Usage() {
    std::fprintf(stderr,
                 "usage: lesson01-capture [--frames N] [--key PASS:CODE]... [--shot PASS:FILE.png]... "
                 "[--ms-per-pass MS]\n");
    return kUsageStatus;
}

// The whole of text as a number in [low, high].
template <class T>
bool ParseNumber(std::string_view text, long long low, long long high, T* value) {
    long long number = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
    if (error != std::errc() || end != text.data() + text.size() || number < low || number > high) {
        return false;
    }
    *value = static_cast<T>(number);
    return true;
}

// "PASS:REST" with PASS a pass number from 1.
bool SplitPass(std::string_view text, int* pass, std::string_view* rest) {
    const std::size_t colon = text.find(':');
    if (colon == std::string_view::npos) return false;
    *rest = text.substr(colon + 1);
    return ParseNumber(text.substr(0, colon), 1, std::numeric_limits<int>::max(), pass);
}

bool Parse(int argc, char** argv, Options* options) {
    for (int i = 1; i < argc; ++i) {
        const std::string_view option = argv[i];
        if (i + 1 >= argc) return false;
        const std::string_view value = argv[++i];
        int pass = 0;
        std::string_view rest;
        if (option == "--frames") {
            if (!ParseNumber(value, 1, std::numeric_limits<int>::max(), &options->frames)) return false;
        } else if (option == "--key") {
            std::int16_t code = 0;
            if (!SplitPass(value, &pass, &rest) || !ParseNumber(rest, -32768, 32767, &code)) return false;
            options->keys.emplace_back(pass, code);
        } else if (option == "--shot") {
            if (!SplitPass(value, &pass, &rest) || rest.empty()) return false;
            options->shots.push_back({pass, std::string(rest)});
        } else if (option == "--ms-per-pass") {
            if (!ParseNumber(value, 0, std::numeric_limits<std::uint32_t>::max(), &options->msPerPass)) {
                return false;
            }
            options->scriptedClock = true;
        } else {
            return false;
        }
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    // An error line written into a pipe whose reader has gone fails quietly, so the exit status stays
    // the documented one rather than death by SIGPIPE.
    std::signal(SIGPIPE, SIG_IGN);
    Options options;
    if (!Parse(argc, argv, &options)) return Usage();

    std::string directory;
    try {
        directory = window::ExecutableDirectory();
    } catch (const platform::PlatformError& error) {
        std::fprintf(stderr, "lesson01-capture: %s\n", error.what());
        return 1;
    }
    window::OffscreenHost host(std::move(directory));
    frmMain form(host, window::SoftwarePlatform());
    host.SetForm(&form);
    for (const auto& [pass, code] : options.keys) host.ScheduleKeyUp(pass, code);
    host.ScheduleClick(options.frames);
    if (options.scriptedClock) host.UseScriptedClock(kScriptedClockStart, options.msPerPass);
    capture::ShotWriter writer(options.shots.empty() ? 0 : capture::ShotWriter::AvailableThreads());
    host.OnPresent([&](int pass, std::span<const WORD> frame, UINT width, UINT height) {
        for (Shot& shot : options.shots) {
            if (shot.pass != pass) continue;
            shot.number = static_cast<std::ptrdiff_t>(writer.Write(shot.file, frame, width, height));
        }
    });

    const int status = window::RunForm(host, form, "lesson01-capture");
    writer.Finish();
    if (status != 0) return status;
    for (const Shot& shot : options.shots) {
        const std::string failure =
            shot.number < 0 ? "that pass was never presented"
                            : writer.Failure(static_cast<std::size_t>(shot.number));
        if (!failure.empty()) {
            std::fprintf(stderr, "lesson01-capture: %s: %s\n", shot.file.c_str(), failure.c_str());
            return 1;
        }
    }
    return 0;
}
