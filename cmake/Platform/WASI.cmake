# SPDX-FileCopyrightText: 2026 the greet authors
#
# SPDX-License-Identifier: MIT

# The WebAssembly System Interface as a CMake platform (CMake 3.25 knows
# none), found through the module path that cmake/toolchains/wasm32-wasi.cmake
# sets: programs are WebAssembly modules, NAME.wasm, and nothing is shared.
set(CMAKE_EXECUTABLE_SUFFIX .wasm)
set_property(GLOBAL PROPERTY TARGET_SUPPORTS_SHARED_LIBS FALSE)
