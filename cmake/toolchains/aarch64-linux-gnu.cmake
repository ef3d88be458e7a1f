# Cross-compiles greet for 64-bit Arm GNU/Linux, and runs what it builds
# (the tests, and greet started by them) under the user-mode emulator qemu.
#
#   cmake --preset aarch64    (or: cmake -S . -B build-aarch64
#                              -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/aarch64-linux-gnu.cmake)
#
# Debian packages: g++-aarch64-linux-gnu provides the compilers and, with
# libc6-dev-arm64-cross and libstdc++-12-dev-arm64-cross, the target's
# headers and static and shared runtimes in /usr/aarch64-linux-gnu.
# qemu-user-static provides qemu-aarch64-static. No binfmt registration is
# needed: the emulator is named here and started explicitly.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)

set(GREET_AARCH64_TRIPLE aarch64-linux-gnu)
set(CMAKE_C_COMPILER ${GREET_AARCH64_TRIPLE}-gcc)
set(CMAKE_CXX_COMPILER ${GREET_AARCH64_TRIPLE}-g++)

# The target's files live in its sysroot; programs run during the build
# are the host's.
set(GREET_AARCH64_SYSROOT /usr/${GREET_AARCH64_TRIPLE})
set(CMAKE_FIND_ROOT_PATH ${GREET_AARCH64_SYSROOT})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# qemu runs the target's programs; -L points it at the sysroot for the
# dynamic loader and shared libraries a program needs. The statically
# linked qemu works as well when started from a program it is emulating.
find_program(GREET_QEMU_AARCH64 NAMES qemu-aarch64-static qemu-aarch64
  DOC "qemu user-mode emulator for aarch64"
  NO_CMAKE_FIND_ROOT_PATH)
if(GREET_QEMU_AARCH64)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${GREET_QEMU_AARCH64} -L ${GREET_AARCH64_SYSROOT})
endif()
