# The WebAssembly build: Debian's emscripten, whose own toolchain file this wraps. The programs it
# links run under node for the tests (see web.cmake for the flags node needs).
if(NOT DEFINED EMSCRIPTEN_ROOT_PATH)
  set(EMSCRIPTEN_ROOT_PATH /usr/share/emscripten)
endif()
include(${EMSCRIPTEN_ROOT_PATH}/cmake/Modules/Platform/Emscripten.cmake)
