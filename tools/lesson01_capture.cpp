// lesson01-capture: runs the program's very own Load handler on the off-screen windowing layer, with
// scripted clicks, keys and clock, and writes chosen frames as PNG files.
//
//   lesson01-capture [--frames N] [--key PASS:CODE]... [--shot PASS:FILE.png]... [--ms-per-pass MS]
#include <signal.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/frm_main.h"
#include "platform/d3d8/result.h"
#include "platform/window/executable_directory.h"
#include "platform/window/offscreen/offscreen_host.h"
#include "platform/window/run_script.h"
#include "tools/shot_writer.h"

namespace {

constexpr int kUsageStatus = 64;
constexpr std::uint32_t kScriptedClockStart = 1000000;
constexpr const char* kUsage =
    "usage: lesson01-capture [--frames N] [--key PASS:CODE]... [--shot PASS:FILE.png]... "
    "[--ms-per-pass MS]\n";

// The signal that asked the run to end, or 0. Set by the handler, read by the frame loop's observer
// and by a shot waiting for a FIFO's reader.
std::atomic<int> endRequested{0};
static_assert(std::atomic<int>::is_always_lock_free, "set in a signal handler");

void OnEndRequest(int signal) { endRequested.store(signal); }

// SIGINT, SIGTERM and SIGHUP end the run after the pass under way, as a click does; the writes in
// progress go on (SA_RESTART). SIGPIPE is ignored: an error line written into a pipe whose reader has
// gone fails quietly, so the exit status stays the documented one. SIGXFSZ is ignored: a write past
// the file-size limit fails with EFBIG, which the shot reports as its reason.
void SetSignals() {
    struct sigaction action {};
    action.sa_handler = OnEndRequest;
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) sigaction(signal, &action, nullptr);
    std::signal(SIGPIPE, SIG_IGN);
    std::signal(SIGXFSZ, SIG_IGN);
}

// Before the program's own static objects are made (the libraries' are made before the program's,
// and the dynamic loader's work before those), so that a signal in that time is seen too.
[[gnu::constructor(101)]] void SetSignalsFirst() { SetSignals(); }

const char* SignalName(int signal) {
    switch (signal) {
        case SIGINT: return "SIGINT";
        case SIGTERM: return "SIGTERM";
        case SIGHUP: return "SIGHUP";
        default: return "a signal";
    }
}

struct Shot {
    int pass;
    std::string file;
    bool taken = false;
};

struct Options {
    window::RunScript script;  // frames set, 1 where none was given
    std::vector<Shot> shots;
    bool help = false;
};

// The command line into options; the reason ("bad option --frmes", "--frames x: not a number from
// 1") when it is bad. The script's own options are read by the reader the page reads its address
// with.
std::string Parse(int argc, char** argv, Options* options) {
    window::RunScriptReader reader(window::ScriptSpelling::kCommandLine);
    for (int i = 1; i < argc; ++i) {
        const std::string_view option = argv[i];
        if (option == "--help") {
            options->help = true;
            continue;
        }
        const std::string_view name = option.starts_with("--") ? option.substr(2) : std::string_view{};
        const bool known = window::RunScriptReader::Reads(name) || name == "shot";
        if (!known) return "bad option " + window::ShownOnOneLine(option);
        if (i + 1 >= argc) return window::ShownOnOneLine(option) + " needs a value";
        const std::string_view value = argv[++i];
        if (name == "shot") {
            int pass = 0;
            std::string_view rest;
            if (std::string bad = reader.ReadPass(name, value, "PASS:FILE.png", &pass, &rest);
                !bad.empty()) {
                return bad;
            }
            if (rest.empty()) return reader.Named(name, value) + "no file named";
            options->shots.push_back({pass, std::string(rest)});
        } else if (std::string bad = reader.Read(name, value); !bad.empty()) {
            return bad;
        }
    }
    // The click in pass --frames ends the run, so a later pass never comes.
    if (std::string bad = reader.Finish(1); !bad.empty()) return bad;
    options->script = reader.Script();
    options->script.frames = options->script.frames.value_or(1);
    return {};
}

int Run(int argc, char** argv) {
    Options options;
    if (const std::string bad = Parse(argc, argv, &options); !bad.empty()) {
        std::fprintf(stderr, "lesson01-capture: %s\n%s", bad.c_str(), kUsage);
        return kUsageStatus;
    }
    if (options.help) {
        std::fputs(kUsage, stdout);
        return std::fflush(stdout) == 0 && !std::ferror(stdout) ? 0 : 1;
    }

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
    for (const window::ScriptedKey& key : options.script.keys) host.ScheduleKeyUp(key.pass, key.code);
    host.ScheduleClick(*options.script.frames);
    if (options.script.msPerPass) host.UseScriptedClock(kScriptedClockStart, *options.script.msPerPass);
    std::vector<std::string> files;
    for (const Shot& shot : options.shots) files.push_back(shot.file);
    // No more workers than shots: each shot is one worker's job.
    const unsigned workers = static_cast<unsigned>(
        std::min<std::size_t>(capture::ShotWriter::AvailableThreads(), options.shots.size()));
    capture::ShotWriter writer(std::move(files), workers, &endRequested);
    int endedBy = 0;
    host.OnPresent([&](int pass, std::span<const WORD> frame, UINT width, UINT height) {
        for (std::size_t i = 0; i < options.shots.size(); ++i) {
            Shot& shot = options.shots[i];
            if (shot.pass != pass) continue;
            writer.Write(i, frame, width, height);
            shot.taken = true;
        }
        // A request to end comes in as a click in the pass under way, after its shots.
        if (endRequested.load() != 0 && endedBy == 0) {
            endedBy = endRequested.load();
            host.ScheduleClick(pass);
        }
    });

    const int status = window::RunForm(host, form, "lesson01-capture");
    writer.Finish();
    if (status != 0) return status;
    for (std::size_t i = 0; i < options.shots.size(); ++i) {
        const Shot& shot = options.shots[i];
        std::string failure = writer.Failure(i);
        if (!shot.taken) {
            failure = endedBy != 0 ? std::string(SignalName(endedBy)) + " ended the run before that pass"
                                   : "that pass was never presented";
        }
        if (!failure.empty()) {
            std::fprintf(stderr, "lesson01-capture: %s: %s\n", window::ShownOnOneLine(shot.file).c_str(),
                         failure.c_str());
            return 1;
        }
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    try {
        return Run(argc, argv);
    } catch (const std::bad_alloc&) {
        // Outside the frame loop, whose errors RunForm reports: set-up of the tool itself failed.
        std::fprintf(stderr, "lesson01-capture: out of memory\n");
        return 1;
    }
}
