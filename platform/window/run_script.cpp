// The one reader of a run's script, for the capture tool's options and the page's parameters.
#include "platform/window/run_script.h"

#include <charconv>
#include <cstddef>
#include <cstdio>
#include <limits>

namespace window {
namespace {

// The whole of text as a decimal number in [low, high].
template <class T>
bool ParseNumber(std::string_view text, long long low, long long high, T* value) {
    long long number = 0;
    // from_chars takes no leading space or plus sign, reports an error for empty text and for a
    // number too big for long long, and stops at the first character that is not a digit. The
    // check on end therefore refuses "12x", which would otherwise read as 12.
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
    if (error != std::errc() || end != text.data() + text.size() || number < low || number > high) {
        return false;
    }
    *value = static_cast<T>(number);
    // The range check comes before the cast, so the cast cannot change the number as long as low
    // and high fit T. On failure *value keeps what it held.
    return true;
}

// "PASS:REST" with PASS a pass number from 1; the reason when it is not.
std::string SplitPass(std::string_view text, std::string_view form, int* pass,
                      std::string_view* rest) {
    // The first colon splits, so the rest may hold colons itself: "2:a:b" gives pass 2 and "a:b".
    const std::size_t colon = text.find(':');
    if (colon == std::string_view::npos) return "not " + std::string(form);
    *rest = text.substr(colon + 1);
    if (!ParseNumber(text.substr(0, colon), 1, std::numeric_limits<int>::max(), pass)) {
        return "the pass is not a number from 1";
    }
    return {};
}

}  // namespace

bool RunScriptReader::Reads(std::string_view name) {
    return name == "frames" || name == "key" || name == "ms-per-pass";
}

std::string RunScriptReader::Named(std::string_view name, std::string_view value) const {
    std::string named = spelling_ == ScriptSpelling::kCommandLine ? "--" : "";
    named += ShownOnOneLine(name);
    named += spelling_ == ScriptSpelling::kCommandLine ? ' ' : '=';
    named += ShownOnOneLine(value);
    named += ": ";
    return named;
}

std::string RunScriptReader::Read(std::string_view name, std::string_view value) {
    std::string bad;
    if (name == "frames") {
        int frames = 0;
        if (ParseNumber(value, 1, std::numeric_limits<int>::max(), &frames)) {
            script_.frames = frames;
        } else {
            bad = "not a number from 1";
        }
    } else if (name == "key") {
        int pass = 0;
        std::string_view rest;
        std::int16_t code = 0;
        bad = SplitPass(value, "PASS:CODE", &pass, &rest);
        // Skipped when the split failed, so the first reason found is the one reported.
        if (bad.empty() && !ParseNumber(rest, std::numeric_limits<std::int16_t>::min(),
                                        std::numeric_limits<std::int16_t>::max(), &code)) {
            bad = "the code is not a number from -32768 to 32767";
        }
        if (bad.empty()) {
            // The key and its named form are added together and only once both numbers are good,
            // so a refused option leaves the script as it was.
            script_.keys.push_back({pass, code});
            keyPasses_.emplace_back(pass, Named(name, value));
        }
    } else if (name == "ms-per-pass") {
        std::uint32_t ms = 0;
        if (ParseNumber(value, 0, std::numeric_limits<std::uint32_t>::max(), &ms)) {
            script_.msPerPass = ms;
        } else {
            bad = "not a number from 0 to 4294967295";
        }
    } else {
        bad = "not an option of the script";
    }
    return bad.empty() ? bad : Named(name, value) + bad;
}

std::string RunScriptReader::ReadPass(std::string_view name, std::string_view value,
                                      std::string_view form, int* pass, std::string_view* rest) {
    if (std::string bad = SplitPass(value, form, pass, rest); !bad.empty()) {
        return Named(name, value) + bad;
    }
    // The pass is not compared with the last one here, since a frames option may still follow. The
    // option's text is kept for the reason Finish may give.
    furtherPasses_.emplace_back(*pass, Named(name, value));
    return {};
}

std::string RunScriptReader::Finish(std::optional<int> framesByDefault) const {
    const std::optional<int> frames = script_.frames ? script_.frames : framesByDefault;
    if (!frames) return {};
    for (const auto* passes : {&keyPasses_, &furtherPasses_}) {
        for (const auto& [pass, named] : *passes) {
            // The last pass itself is allowed: with frames 3, pass 3 is kept and pass 4 is
            // refused.
            if (pass <= *frames) continue;
            // For a key on a command line this gives "--key 4:13: pass 4 is after the last
            // (--frames 3)".
            std::string bad = named;
            bad += "pass " + std::to_string(pass) + " is after the last (";
            bad += spelling_ == ScriptSpelling::kCommandLine ? "--frames " : "frames=";
            bad += std::to_string(*frames) + ")";
            return bad;
        }
    }
    return {};
}

std::string ShownOnOneLine(std::string_view text) {
    std::string shown;
    for (const char c : text) {
        // Where char is signed, bytes from 0x80 up are negative and would fail the comparison with
        // 0x20. As unsigned they pass, so UTF-8 text is shown unchanged.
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

}  // namespace window
