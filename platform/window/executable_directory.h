// The directory of the running program's own file, where it keeps texture.bmp.
#pragma once

#include <string>

namespace window {

// The directory of the running executable's real file (symbolic links followed), without a
// trailing separator ("" for the root directory). Asked of the kernel's link /proc/self/exe; where
// there is no /proc, found from the path the program was started by (the kernel's AT_EXECFN, else
// argv[0], searched on PATH when it has no slash). Never the working directory in its place: when
// none of them names the program's file, throws platform::PlatformError, which set-up reports as
// its failure.
std::string ExecutableDirectory();

}  // namespace window
