// Reading the page's script, by the capture tool's rules for its options.
#include "platform/window/web/page_script.h"

#include <charconv>
#include <cstddef>
#include <limits>

namespace window {
namespace {

// The whole of text as a number in [low, high].
template <class T>
bool ParseNumber(std::string_view text, long long low, long long high, T* value) {
    // Parsed as long long, wider than the types stored here, so the range is checked before the
    // cast narrows the number. An empty text, a leading space or plus sign, and a number too big
    // for long long come back as errors; the test on end refuses trailing characters, as in "40x".
    long long number = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
    if (error != std::errc() || end != text.data() + text.size() || number < low || number > high) {
        return false;
    }
    *value = static_cast<T>(number);
    return true;
}

}  // namespace

// Consumes the text a line at a time and stops at the first bad value, dropping what was read
// before it. A repeated frames or ms-per-pass replaces the earlier one, while keys add up.
std::optional<PageScript> ParsePageScript(std::string_view parameters) {
    PageScript script;
    while (!parameters.empty()) {
        const std::size_t newline = parameters.find('\n');
        const std::string_view line = parameters.substr(0, newline);
        // Without a newline the line was the last one, and the emptied view ends the loop.
        parameters = newline == std::string_view::npos ? std::string_view{}
                                                       : parameters.substr(newline + 1);
        const std::size_t equals = line.find('=');
        const std::string_view name = line.substr(0, equals);
        // A name with no "=" gets an empty value, which ParseNumber refuses, so a bare "frames" is
        // a bad script.
        const std::string_view value =
            equals == std::string_view::npos ? std::string_view{} : line.substr(equals + 1);
        if (name == "frames") {
            int frames = 0;
            if (!ParseNumber(value, 1, std::numeric_limits<int>::max(), &frames)) return std::nullopt;
            script.frames = frames;
        } else if (name == "key") {
            const std::size_t colon = value.find(':');
            int pass = 0;
            std::int16_t code = 0;
            // "40:50" gives pass 40 and code 50. Passes start at 1 because the host counts a pass
            // before it compares.
            if (colon == std::string_view::npos ||
                !ParseNumber(value.substr(0, colon), 1, std::numeric_limits<int>::max(), &pass) ||
                !ParseNumber(value.substr(colon + 1), -32768, 32767, &code)) {
                return std::nullopt;
            }
            script.keys.emplace_back(pass, code);
        } else if (name == "ms-per-pass") {
            std::uint32_t ms = 0;
            if (!ParseNumber(value, 0, std::numeric_limits<std::uint32_t>::max(), &ms)) {
                return std::nullopt;
            }
            // Zero is a valid step and differs from none given: the clock then stands still.
            script.msPerPass = ms;
        }
    }
    return script;
}

}  // namespace window
