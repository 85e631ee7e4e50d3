// lesson01-capture: runs the program's very own Load handler on the off-screen windowing layer, with
// scripted clicks, keys and clock, and writes chosen frames as PNG files.
//
//   lesson01-capture [--frames N] [--key PASS:CODE]... [--shot PASS:FILE.png]... [--ms-per-pass MS]
#include <png.h>

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/frm_main.h"
#include "platform/window/clock.h"
#include "platform/window/offscreen_host.h"

namespace {

constexpr int kUsageStatus = 64;
constexpr std::uint32_t kScriptedClockStart = 1000000;

struct Shot {
    int pass;
    std::string file;
    bool written = false;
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

// Writes an R5G6B5 frame as 8-bit RGB, each channel widened by bit replication.
bool WritePng(const std::string& file, std::span<const WORD> frame, UINT width, UINT height) {
    std::FILE* out = std::fopen(file.c_str(), "wb");
    if (out == nullptr) return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
    std::vector<png_byte> row(std::size_t{width} * 3);
    bool ok = png != nullptr && info != nullptr;
    if (ok && setjmp(png_jmpbuf(png)) != 0) ok = false;
    if (ok) {
        png_init_io(png, out);
        png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                     PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
        png_write_info(png, info);
        for (UINT y = 0; y < height; ++y) {
            for (UINT x = 0; x < width; ++x) {
                const WORD p = frame[std::size_t{y} * width + x];
                const unsigned r5 = p >> 11, g6 = (p >> 5) & 63, b5 = p & 31;
                row[3 * x + 0] = static_cast<png_byte>(r5 << 3 | r5 >> 2);
                row[3 * x + 1] = static_cast<png_byte>(g6 << 2 | g6 >> 4);
                row[3 * x + 2] = static_cast<png_byte>(b5 << 3 | b5 >> 2);
            }
            png_write_row(png, row.data());
        }
        png_write_end(png, nullptr);
    }
    png_destroy_write_struct(png != nullptr ? &png : nullptr, info != nullptr ? &info : nullptr);
    return std::fclose(out) == 0 && ok;
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    if (!Parse(argc, argv, &options)) return Usage();

    window::OffscreenHost host(window::ExecutableDirectory());
    frmMain form(host, window::SoftwarePlatform());
    host.SetForm(&form);
    for (const auto& [pass, code] : options.keys) host.ScheduleKeyUp(pass, code);
    host.ScheduleClick(options.frames);
    if (options.scriptedClock) host.UseScriptedClock(kScriptedClockStart, options.msPerPass);
    host.OnPresent([&options](int pass, std::span<const WORD> frame, UINT width, UINT height) {
        for (Shot& shot : options.shots) {
            if (shot.pass == pass) shot.written = WritePng(shot.file, frame, width, height);
        }
    });

    const int status = window::RunForm(host, form, "lesson01-capture");
    if (status != 0) return status;
    for (const Shot& shot : options.shots) {
        if (!shot.written) {
            std::fprintf(stderr, "lesson01-capture: %s: %s\n", shot.file.c_str(),
                         shot.pass > host.Passes() ? "that pass was never presented"
                                                   : "cannot write the PNG file");
            return 1;
        }
    }
    return 0;
}
