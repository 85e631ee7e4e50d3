// lesson01-capture: runs the program's very own Load handler on the off-screen windowing layer, with
// scripted clicks, keys and clock, and writes chosen frames as PNG files.
//
//   lesson01-capture [--frames N] [--key PASS:CODE]... [--shot PASS:FILE.png]... [--ms-per-pass MS]
#include <signal.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <csignal>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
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

// text as one line of a message: control characters as C escapes (\n, \t, \x1b), so a name holding a
// newline cannot split its line or fake another.
std::string Shown(std::string_view text) {
    std::string shown;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x20 && byte != 0x7f) {
            shown += c;
        } else if (c == '\n') {
            shown += "\\n";
        } else if (c == '\t') {
            shown += "\\t";
        } else if (c == '\r') {
            shown += "\\r";
        } else {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\x%02x", byte);
            shown += escape;
        }
    }
    return shown;
}

struct Key {
    int pass;
    std::int16_t code;
    std::string given;  // the option as given, for a message
};

struct Shot {
    int pass;
    std::string file;
    std::string given;
    bool taken = false;
};

struct Options {
    int frames = 1;
    std::vector<Key> keys;
    std::vector<Shot> shots;
    bool scriptedClock = false;
    std::uint32_t msPerPass = 0;
    bool help = false;
};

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

// "PASS:REST" with PASS a pass number from 1; the reason when it is not.
std::string SplitPass(std::string_view text, const char* form, int* pass, std::string_view* rest) {
    const std::size_t colon = text.find(':');
    if (colon == std::string_view::npos) return std::string("not ") + form;
    *rest = text.substr(colon + 1);
    if (!ParseNumber(text.substr(0, colon), 1, std::numeric_limits<int>::max(), pass)) {
        return "the pass is not a number from 1";
    }
    return {};
}

// The command line into options; the reason ("bad option --frmes", "--frames x: not a number from
// 1") when it is bad.
std::string Parse(int argc, char** argv, Options* options) {
    for (int i = 1; i < argc; ++i) {
        const std::string_view option = argv[i];
        if (option == "--help") {
            options->help = true;
            continue;
        }
        const bool known = option == "--frames" || option == "--key" || option == "--shot" ||
                           option == "--ms-per-pass";
        if (!known) return "bad option " + Shown(option);
        if (i + 1 >= argc) return Shown(option) + " needs a value";
        const std::string_view value = argv[++i];
        const std::string named = Shown(option) + " " + Shown(value) + ": ";
        int pass = 0;
        std::string_view rest;
        if (option == "--frames") {
            if (!ParseNumber(value, 1, std::numeric_limits<int>::max(), &options->frames)) {
                return named + "not a number from 1";
            }
        } else if (option == "--key") {
            std::int16_t code = 0;
            if (std::string bad = SplitPass(value, "PASS:CODE", &pass, &rest); !bad.empty()) {
                return named + bad;
            }
            if (!ParseNumber(rest, -32768, 32767, &code)) {
                return named + "the code is not a number from -32768 to 32767";
            }
            options->keys.push_back({pass, code, named});
        } else if (option == "--shot") {
            if (std::string bad = SplitPass(value, "PASS:FILE.png", &pass, &rest); !bad.empty()) {
                return named + bad;
            }
            if (rest.empty()) return named + "no file named";
            options->shots.push_back({pass, std::string(rest), named});
        } else {
            if (!ParseNumber(value, 0, std::numeric_limits<std::uint32_t>::max(), &options->msPerPass)) {
                return named + "not a number from 0 to 4294967295";
            }
            options->scriptedClock = true;
        }
    }
    // The click in pass --frames ends the run, so a later pass never comes.
    const std::string last = " is after the last (--frames " + std::to_string(options->frames) + ")";
    for (const Key& key : options->keys) {
        if (key.pass > options->frames) return key.given + "pass " + std::to_string(key.pass) + last;
    }
    for (const Shot& shot : options->shots) {
        if (shot.pass > options->frames) return shot.given + "pass " + std::to_string(shot.pass) + last;
    }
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
    for (const Key& key : options.keys) host.ScheduleKeyUp(key.pass, key.code);
    host.ScheduleClick(options.frames);
    if (options.scriptedClock) host.UseScriptedClock(kScriptedClockStart, options.msPerPass);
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
            std::fprintf(stderr, "lesson01-capture: %s: %s\n", Shown(shot.file).c_str(),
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
