# Cross-building for 64-bit Arm Linux with Debian's aarch64-linux-gnu toolchain
# (crossbuild-essential-arm64) against the arm64 packages of a multiarch system
# (dpkg --add-architecture arm64; scripts/setup installs them). Programs built here run on this
# machine through qemu's user-mode emulation, which is how CTest runs the tests.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)
set(CMAKE_LIBRARY_ARCHITECTURE aarch64-linux-gnu)

# The multiarch libraries live beside the host's, under /usr/lib/aarch64-linux-gnu, so the search
# root stays /; only pkg-config has to be kept to the arm64 .pc files (and the architecture-free ones).
set(ENV{PKG_CONFIG_LIBDIR} "/usr/lib/aarch64-linux-gnu/pkgconfig:/usr/share/pkgconfig")
set(ENV{PKG_CONFIG_PATH} "")

# The programs run on the arm64 C and C++ runtimes of the multiarch packages (libc6:arm64,
# libstdc++6:arm64), whose loader is /lib/ld-linux-aarch64.so.1 as on an arm64 machine, so qemu needs
# no -L. Pointing it at the cross toolchain's copies with -L /usr/aarch64-linux-gnu would mix an older
# point release of the C library with the libraries built against the newer one, and under that mix
# Mesa's llvmpipe (the reference test) spins at start-up without end. Files, /etc/fonts among them,
# are the host's either way.
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-aarch64-static)
