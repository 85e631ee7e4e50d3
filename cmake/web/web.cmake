# What the WebAssembly build needs beside the project's own code, in place of the system libraries
# that the native build finds through pkg-config: Highway's dispatch code and FreeType, both built
# from Debian's source packages of the very versions installed (so the page draws with the code the
# native program draws with), GoogleTest from Debian's sources, and the compiler's settings.

set(PRISMATICA_THIRD_PARTY_DIR ${CMAKE_BINARY_DIR}/third-party)

# The system libraries emscripten ships prebuilt sit in a frozen cache that nothing may be built
# into; a copy of it in the build folder takes what more the build asks for (libraries of other
# settings). Every compile and link of the build is pointed at the copy.
set(PRISMATICA_EM_CACHE ${CMAKE_BINARY_DIR}/emscripten-cache)
if(NOT EXISTS ${PRISMATICA_EM_CACHE}/copied.stamp)
  message(STATUS "Copying emscripten's system libraries into ${PRISMATICA_EM_CACHE}")
  file(REMOVE_RECURSE ${PRISMATICA_EM_CACHE})
  execute_process(COMMAND cp -a --reflink=auto ${EMSCRIPTEN_ROOT_PATH}/cache ${PRISMATICA_EM_CACHE}
                  RESULT_VARIABLE copied)
  if(NOT copied EQUAL 0)
    message(FATAL_ERROR "cannot copy emscripten's cache from ${EMSCRIPTEN_ROOT_PATH}/cache")
  endif()
  file(TOUCH ${PRISMATICA_EM_CACHE}/copied.stamp)
endif()

# emscripten runs parts of itself on node and needs Debian's node modules (acorn) from their
# folder, which a node that is not Debian's does not search. The build's programs run on node with
# its fetch off: node 18 on has one, which emscripten 3.1.6's loader takes for a browser's and asks
# for the .wasm beside the program as if its path were an address.
set(PRISMATICA_EM_ENV env EM_CACHE=${PRISMATICA_EM_CACHE} EM_FROZEN_CACHE= NODE_PATH=/usr/share/nodejs)
set(CMAKE_C_COMPILER_LAUNCHER ${PRISMATICA_EM_ENV})
set(CMAKE_CXX_COMPILER_LAUNCHER ${PRISMATICA_EM_ENV})
set(CMAKE_C_LINKER_LAUNCHER ${PRISMATICA_EM_ENV})
set(CMAKE_CXX_LINKER_LAUNCHER ${PRISMATICA_EM_ENV})
find_program(PRISMATICA_NODE NAMES node nodejs REQUIRED)
set(CMAKE_CROSSCOMPILING_EMULATOR ${PRISMATICA_NODE};--no-experimental-fetch CACHE STRING
    "How the build's programs run" FORCE)

# 128-bit SIMD, which Highway's WASM target is written over; float-to-integer conversions as single
# instructions, which every engine with SIMD has; C++ exceptions, which the project throws and
# catches (emscripten's default makes every throw abort); and the C++20 pieces the toolchain's
# library lacks.
add_compile_options(-msimd128 -mnontrapping-fptoint -fexceptions
                    "$<$<COMPILE_LANGUAGE:CXX>:SHELL:-include ${CMAKE_CURRENT_LIST_DIR}/compat.h>")
add_link_options(-fexceptions -sALLOW_MEMORY_GROWTH=1)
# A stack of 5 MB, emscripten 3.1.6's own default: later releases give 64 KB, which the texture
# loader's frames overflow. The setting's name changed with 3.1.25.
file(STRINGS ${EMSCRIPTEN_ROOT_PATH}/emscripten-version.txt emscriptenVersion LIMIT_COUNT 1)
string(REGEX REPLACE "[^0-9.]" "" emscriptenVersion "${emscriptenVersion}")
if(emscriptenVersion VERSION_LESS 3.1.25)
  add_link_options(-sTOTAL_STACK=5242880)
else()
  add_link_options(-sSTACK_SIZE=5242880)
endif()

# A Debian source package, unpacked once into the build folder at the version of the installed
# binary package it builds: <var> names the unpacked folder. Where the archive does not serve that
# version's source (a security suite's index can be ahead of its files), the newest other revision
# of the same upstream version that it serves is taken, and the configure says which.
function(prismatica_debian_source binary var)
  # One line per installed architecture, each of the same version (Multi-Arch: same).
  execute_process(COMMAND dpkg-query -W -f=\${source:Package}=\${source:Version}\n ${binary}
                  OUTPUT_VARIABLE source RESULT_VARIABLE queried OUTPUT_STRIP_TRAILING_WHITESPACE)
  string(REGEX REPLACE "\n.*" "" source "${source}")
  if(NOT queried EQUAL 0 OR source STREQUAL "")
    message(FATAL_ERROR "${binary} is not installed (scripts/setup installs it)")
  endif()
  string(REGEX REPLACE "=.*" "" package "${source}")
  string(REGEX REPLACE ".*=" "" installed "${source}")
  string(REGEX REPLACE "-[^-]*$" "" upstream "${installed}")
  string(REPLACE ":" "_" folder "${package}_${installed}")
  set(where ${PRISMATICA_THIRD_PARTY_DIR}/src/${folder})
  if(NOT EXISTS ${where}/unpacked.stamp)
    # The installed version first, then the archive's other revisions of it, newest first.
    execute_process(COMMAND apt-cache showsrc --only-source ${package} OUTPUT_VARIABLE listed
                    ERROR_QUIET)
    string(REGEX MATCHALL "\nVersion: [^\n]+" others "\n${listed}")
    list(TRANSFORM others REPLACE "\nVersion: " "")
    set(revisions "")
    foreach(version IN LISTS others)
      string(FIND "${version}" "${upstream}-" at)
      if(at EQUAL 0 AND NOT version STREQUAL installed)
        list(APPEND revisions ${version})
      endif()
    endforeach()
    list(SORT revisions COMPARE NATURAL ORDER DESCENDING)
    set(fetched 1)
    foreach(version IN ITEMS ${installed} ${revisions})
      message(STATUS "Fetching the source package ${package}=${version}")
      file(REMOVE_RECURSE ${where})
      file(MAKE_DIRECTORY ${where})
      execute_process(COMMAND apt-get source -q ${package}=${version} WORKING_DIRECTORY ${where}
                      RESULT_VARIABLE fetched OUTPUT_QUIET ERROR_QUIET)
      if(fetched EQUAL 0)
        if(NOT version STREQUAL installed)
          message(STATUS "${package}: the archive serves no source of the installed ${installed}; "
                         "built from ${version}")
        endif()
        break()
      endif()
    endforeach()
    if(NOT fetched EQUAL 0)
      message(FATAL_ERROR "apt-get source ${package}=${installed} failed: the archive needs a "
                          "deb-src entry (scripts/setup adds one)")
    endif()
    file(TOUCH ${where}/unpacked.stamp)
  endif()
  file(GLOB unpacked LIST_DIRECTORIES true ${where}/*)
  list(FILTER unpacked EXCLUDE REGEX "\\.(stamp|dsc|asc|xz|gz|bz2)$")
  set(${var} ${unpacked} PARENT_SCOPE)
endfunction()

# Highway: Debian's headers, as the native build has them, seen through a folder that holds them
# alone (the rest of the system's headers are not for this target), and the dispatch code from the
# source package. With -msimd128 its one target here is WASM.
prismatica_debian_source(libhwy-dev HWY_SOURCE_DIR)
file(MAKE_DIRECTORY ${PRISMATICA_THIRD_PARTY_DIR}/include)
file(CREATE_LINK /usr/include/hwy ${PRISMATICA_THIRD_PARTY_DIR}/include/hwy SYMBOLIC)
add_library(prismatica_hwy STATIC ${HWY_SOURCE_DIR}/hwy/targets.cc
            ${HWY_SOURCE_DIR}/hwy/aligned_allocator.cc)
target_include_directories(prismatica_hwy SYSTEM PUBLIC ${PRISMATICA_THIRD_PARTY_DIR}/include)
target_compile_options(prismatica_hwy PRIVATE -w)
add_library(PkgConfig::HWY INTERFACE IMPORTED)
target_link_libraries(PkgConfig::HWY INTERFACE prismatica_hwy)

# FreeType, with Debian's configuration (its patches applied) and only the modules a TrueType face
# takes (web_ftmodule.h), without zlib (web_ftoption.h).
prismatica_debian_source(libfreetype-dev FREETYPE_SOURCE_DIR)
set(FREETYPE_SOURCES base/ftsystem.c base/ftinit.c base/ftdebug.c base/ftbase.c base/ftbbox.c
    base/ftbitmap.c base/ftglyph.c base/ftmm.c truetype/truetype.c sfnt/sfnt.c smooth/smooth.c
    autofit/autofit.c psnames/psnames.c)
list(TRANSFORM FREETYPE_SOURCES PREPEND ${FREETYPE_SOURCE_DIR}/src/)
add_library(prismatica_freetype STATIC ${FREETYPE_SOURCES})
target_include_directories(prismatica_freetype SYSTEM PUBLIC ${FREETYPE_SOURCE_DIR}/include)
target_include_directories(prismatica_freetype PRIVATE ${CMAKE_CURRENT_LIST_DIR}/freetype)
target_compile_definitions(prismatica_freetype PRIVATE FT2_BUILD_LIBRARY
                           "FT_CONFIG_MODULES_H=<web_ftmodule.h>" "FT_CONFIG_OPTIONS_H=<web_ftoption.h>")
# Built for size: the font object rasterises each glyph once and keeps it, so FreeType runs at
# set-up and never in a frame, and -Oz takes 24 KiB off the page's gzipped transfer (407 to 383 KiB,
# 2027-01-04) with the first frame where it was.
target_compile_options(prismatica_freetype PRIVATE -w -Oz)
add_library(PkgConfig::FREETYPE INTERFACE IMPORTED)
target_link_libraries(PkgConfig::FREETYPE INTERFACE prismatica_freetype)

# Google Benchmark, for the device's frame under node.
if(PRISMATICA_BENCH)
  prismatica_debian_source(libbenchmark-dev BENCHMARK_SOURCE_DIR)
  set(BENCHMARK_ENABLE_TESTING OFF)
  set(BENCHMARK_ENABLE_GTEST_TESTS OFF)
  set(BENCHMARK_ENABLE_INSTALL OFF)
  set(BENCHMARK_ENABLE_WERROR OFF)
  set(BENCHMARK_ENABLE_LIBPFM OFF)
  # Its version from its project() (Debian's sources read no git tags).
  set(GIT_VERSION 0.0.0)
  # What its feature checks find for this target, given, since checks that cannot run the program
  # they build only warn.
  foreach(feature STD_REGEX POSIX_REGEX STEADY_CLOCK THREAD_SAFETY_ATTRIBUTES)
    set(HAVE_${feature} 1)
  endforeach()
  add_subdirectory(${BENCHMARK_SOURCE_DIR} ${PRISMATICA_THIRD_PARTY_DIR}/benchmark EXCLUDE_FROM_ALL SYSTEM)
endif()

# stb's headers, from their own folder.
find_path(STB_INCLUDE_DIR stb_image.h PATHS /usr/include/stb NO_CMAKE_FIND_ROOT_PATH REQUIRED)

# The face the font object opens, in place of fontconfig's match.
include(${CMAKE_CURRENT_LIST_DIR}/face.cmake)
