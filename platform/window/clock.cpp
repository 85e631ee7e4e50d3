// Monotonic milliseconds, from the kernel.
#include "platform/window/clock.h"

#include <ctime>

namespace window {

std::uint32_t MonotonicTickCount() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    const std::uint64_t ms = std::uint64_t(now.tv_sec) * 1000u + std::uint64_t(now.tv_nsec) / 1000000u;
    return static_cast<std::uint32_t>(ms);  // keeps the low 32 bits: the wrap of the platform's count
}

}  // namespace window
