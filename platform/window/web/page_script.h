// The page's script: the capture tool's terms (passes, keys, the clock's step) read from the
// page's address by the capture tool's own reader.
#pragma once

#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "platform/window/run_script.h"

namespace window {

// One parameter of the page's address, its name and its value as the page decodes them.
using PageParameter = std::pair<std::string, std::string>;

// Reads the script from the address's parameters, in their order: frames=N, key=PASS:CODE
// (repeatable) and ms-per-pass=MS, each value taken whole as the capture tool takes its option's.
// Parameters of other names are left to the server. A bad value, or a key after the last pass, is
// the reason, in the capture tool's words ("key=5:50: pass 5 is after the last (frames=2)").
std::variant<RunScript, std::string> ReadPageScript(const std::vector<PageParameter>& parameters);

}  // namespace window
