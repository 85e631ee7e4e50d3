// The page's script: the capture tool's terms (passes, keys, the clock's step) read from the
// page's address.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

namespace window {

// A scripted run, taken from the page's address in the capture tool's terms: after `frames` passes
// (a click in the dispatch step of that pass) the run ends with that frame shown; each key is a
// KeyUp in the dispatch step of its pass; msPerPass, when given, is the tick count's step per pass
// from 1000000. Without frames the run goes on until a real click.
struct PageScript {
    std::optional<int> frames;
    std::vector<std::pair<int, std::int16_t>> keys;
    std::optional<std::uint32_t> msPerPass;
};

// Reads the script from the address's parameters as the page decodes them, one "name=value" a
// line ("frames=90\nkey=40:50\nms-per-pass=16"). Parameters of other names are left to the
// server; a bad value of a known one is nullopt.
std::optional<PageScript> ParsePageScript(std::string_view parameters);

}  // namespace window
