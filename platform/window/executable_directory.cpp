// Finding the running program's own file: the kernel's link to it, else the path it was started by.
#include "platform/window/executable_directory.h"

#include <errno.h>  // program_invocation_name: argv[0], kept by the C library
#include <sys/auxv.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <string_view>

#include "platform/d3d8/result.h"

namespace window {
namespace {

// path resolved to the real file it names, every symbolic link followed; empty unless that is an
// executable regular file. A relative path is taken from the working directory, which is the one the
// program started in: nothing in it changes directory.
std::string RealExecutable(const char* path) {
    if (path == nullptr || *path == '\0') return {};
    char* real = realpath(path, nullptr);
    if (real == nullptr) return {};
    std::string file(real);
    std::free(real);
    struct stat status {};
    const bool executable = stat(file.c_str(), &status) == 0 && S_ISREG(status.st_mode) &&
                            access(file.c_str(), X_OK) == 0;
    if (!executable) return {};
    return file;
}

std::string FromKernelLink() {
    char path[PATH_MAX];
    const ssize_t length = readlink("/proc/self/exe", path, sizeof path);
    // A link as long as the buffer may have been cut short.
    if (length <= 0 || static_cast<std::size_t>(length) >= sizeof path) return {};
    return std::string(path, static_cast<std::size_t>(length));
}

// The way a shell finds a command name: each directory of PATH in turn (an empty entry is the
// working directory), the C library's default path when PATH is unset.
std::string SearchPath(std::string_view name) {
    std::string searched;
    if (const char* path = std::getenv("PATH"); path != nullptr) {
        searched = path;
    } else {
        searched.resize(confstr(_CS_PATH, nullptr, 0));
        if (!searched.empty()) {
            confstr(_CS_PATH, searched.data(), searched.size());
            searched.pop_back();  // confstr counts the terminating NUL
        }
    }
    std::string_view rest = searched;
    while (true) {
        const std::size_t colon = rest.find(':');
        const std::string_view entry = rest.substr(0, colon);
        std::string candidate(entry.empty() ? std::string_view(".") : entry);
        candidate += '/';
        candidate += name;
        if (std::string file = RealExecutable(candidate.c_str()); !file.empty()) return file;
        if (colon == std::string_view::npos) return {};
        rest.remove_prefix(colon + 1);
    }
}

std::string FromStartingPath() {
    // The path handed to execve, as the kernel keeps it for the new program.
    const auto* execFile = reinterpret_cast<const char*>(getauxval(AT_EXECFN));
    if (std::string file = RealExecutable(execFile); !file.empty()) return file;
    const std::string_view argv0 = program_invocation_name != nullptr ? program_invocation_name : "";
    if (argv0.empty()) return {};
    if (argv0.find('/') != std::string_view::npos) return RealExecutable(program_invocation_name);
    return SearchPath(argv0);
}

std::string FindExecutableDirectory() {
    std::string file = FromKernelLink();
    if (file.empty()) file = FromStartingPath();
    const std::size_t slash = file.rfind('/');
    if (file.empty() || slash == std::string::npos) {
        throw platform::PlatformError(E_FAIL, "cannot find the program's own directory: no "
                                              "/proc/self/exe, and the path it was started by "
                                              "names no executable file");
    }
    return file.substr(0, slash);  // "" for the root directory: joining "/texture.bmp" gives its path
}

}  // namespace

std::string ExecutableDirectory() {
    static const std::string directory = FindExecutableDirectory();
    return directory;
}

}  // namespace window
