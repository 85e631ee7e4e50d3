// Monotonic milliseconds and the executable's directory, from the kernel.
#include "platform/window/clock.h"

#include <unistd.h>

#include <climits>
#include <ctime>

namespace window {

std::uint32_t MonotonicTickCount() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    const std::uint64_t ms = std::uint64_t(now.tv_sec) * 1000u + std::uint64_t(now.tv_nsec) / 1000000u;
    return static_cast<std::uint32_t>(ms);  // keeps the low 32 bits: the wrap of the platform's count
}

std::string ExecutableDirectory() {
    char path[PATH_MAX];
    const ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
    if (length <= 0) return ".";
    std::string exe(path, static_cast<std::size_t>(length));
    const std::size_t slash = exe.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "";  // the root directory: joining "/texture.bmp" gives the right path
    return exe.substr(0, slash);
}

}  // namespace window
