# SPDX-FileCopyrightText: 2026 the greet authors
#
# SPDX-License-Identifier: MIT

# Builds greet as a WebAssembly module for the WebAssembly System Interface
# (wasm32-wasi, preview1), with Debian's Clang 14 against Debian's wasi-libc,
# libc++ and libc++abi, linked in whole: the module needs of its runtime only
# WASI's calls.
#
#   cmake -S . -B build-wasm -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/wasm32-wasi.cmake -DBUILD_TESTING=OFF
#
# The tests cannot be built for WASI, which has no processes to start; the
# wasm32-wasi preset builds them for this machine and this module with this
# file in a tree of its own (cmake/Wasi.cmake). A missing package stops
# configure, naming the Debian package to install.
#
# Sets GREET_C_LIBRARY to wasi-libc, which the build's modules read.

set(CMAKE_SYSTEM_NAME WASI)  # cmake/Platform/WASI.cmake
set(CMAKE_SYSTEM_VERSION 1)
set(CMAKE_SYSTEM_PROCESSOR wasm32)
list(APPEND CMAKE_MODULE_PATH "${CMAKE_CURRENT_LIST_DIR}/..")

set(GREET_C_LIBRARY wasi-libc)

# What each package brings, as "file package" pairs.
set(greet_wasi_packages
  "/usr/bin/clang++-14" clang-14
  "/usr/bin/wasm-ld-14" lld-14
  "/usr/lib/wasm32-wasi/libc.a" wasi-libc
  "/usr/include/wasm32-wasi/stdio.h" wasi-libc
  "/usr/lib/wasm32-wasi/libc++.a" libc++-14-dev-wasm32
  "/usr/include/wasm32-wasi/c++/v1/iostream" libc++-14-dev-wasm32
  "/usr/lib/wasm32-wasi/libc++abi.a" libc++abi-14-dev-wasm32
  "/usr/lib/llvm-14/lib/clang/14.0.6/lib/wasi/libclang_rt.builtins-wasm32.a" libclang-rt-14-dev-wasm32)
set(greet_wasi_missing "")
while(greet_wasi_packages)
  list(POP_FRONT greet_wasi_packages greet_file greet_package)
  if(NOT EXISTS "${greet_file}")
    list(APPEND greet_wasi_missing ${greet_package})
  endif()
endwhile()
if(greet_wasi_missing)
  list(REMOVE_DUPLICATES greet_wasi_missing)
  list(JOIN greet_wasi_missing " " greet_wasi_missing)
  message(FATAL_ERROR "wasm32-wasi.cmake: missing Debian packages: ${greet_wasi_missing} "
    "(apt-get install ${greet_wasi_missing})")
endif()

set(CMAKE_CXX_COMPILER /usr/bin/clang++-14)
set(CMAKE_CXX_COMPILER_TARGET wasm32-wasi)

# The driver would search the host's own headers (/usr/local/include and
# /usr/include, glibc's) after wasi-libc's; -nostdlibinc leaves them out, and
# the headers are named in the driver's order: libc++, Clang's own, then
# wasi-libc. (--sysroot=/usr would put wasi-libc's before libc++'s, which
# libc++'s <cstddef> and the like cannot work with.) They go in the rule of a
# compile, which CMake keeps as given here: on a link line the driver would
# warn that -nostdlibinc goes unused.
set(CMAKE_CXX_COMPILE_OBJECT "<CMAKE_CXX_COMPILER> <DEFINES> <INCLUDES> -nostdlibinc \
-isystem /usr/include/wasm32-wasi/c++/v1 -idirafter /usr/include/wasm32-wasi <FLAGS> \
-o <OBJECT> -c <SOURCE>")

# The link map, TARGET.map beside the module (greet.map, as the other
# targets' links write theirs): release/runtime_record.py reads from it which
# runtime files, and which of their members, the module carries.
set(CMAKE_CXX_LINK_EXECUTABLE "<CMAKE_CXX_COMPILER> <FLAGS> <CMAKE_CXX_LINK_FLAGS> \
<LINK_FLAGS> <OBJECTS> -o <TARGET> -Wl,--Map=<TARGET_BASE>.map <LINK_LIBRARIES>")

# Nothing of this machine is looked for as the target's.
set(CMAKE_FIND_ROOT_PATH /usr/lib/wasm32-wasi)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
