// The tick count and the executable's directory, as the platform gives them to the program.
#pragma once

#include <cstdint>
#include <string>

namespace window {

// Milliseconds of a monotonic clock, in 32 bits: it wraps to 0 after about 49.7 days, as the
// platform's tick count does.
std::uint32_t MonotonicTickCount();

// The directory of the running executable, without a trailing separator.
std::string ExecutableDirectory();

}  // namespace window
