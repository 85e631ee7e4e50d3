// The tick count, as the platform gives it to the program, and (from its own header) the executable's
// directory, which the layer's users ask for beside it.
#pragma once

#include <cstdint>

#include "platform/window/executable_directory.h"

namespace window {

// Milliseconds of a monotonic clock, in 32 bits: it wraps to 0 after about 49.7 days, as the
// platform's tick count does.
std::uint32_t MonotonicTickCount();

}  // namespace window
