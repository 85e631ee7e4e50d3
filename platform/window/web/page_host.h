// The windowing layer in a web page: the form's canvas, its events, its clock, and the screen the
// device presents to, on the page's script (page.js) beside it.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/window/form_host.h"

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

// Fetches texture.bmp from beside the page, makes the form with the page's host, runs it
// (RunForm) on the browser's animation frames and returns the exit status, which the page shows
// with the line the run printed; program names the lines it prints.
int RunOnPage(const std::string& program, std::function<std::unique_ptr<Form>(FormHost&)> makeForm);

}  // namespace window
