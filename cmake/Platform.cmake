# SPDX-FileCopyrightText: 2026 the greet authors
#
# SPDX-License-Identifier: MIT

# What the target platform is, stated once for the whole build. Linker
# options follow the target's object format, not the compiler's name: a GNU
# compiler may be producing ELF, PE or Mach-O files.
#
#   greet_object_format  ELF, PE, MACHO, WASM or UNKNOWN
#   greet_gnu_like       ON for compilers that take GCC-style options
#   greet_target_runner  how configure runs a check program it built: the
#                        emulator's command, or empty to run it directly
#   greet_target_runs    ON when configure can run such a program at all;
#                        greet_target_runs_why says how, or why not

if(WIN32)
  # CMake does not detect PE, so it is known from the target system.
  set(greet_object_format PE)
elseif(CMAKE_SYSTEM_NAME STREQUAL "WASI")
  # A WebAssembly module (cmake/toolchains/wasm32-wasi.cmake).
  set(greet_object_format WASM)
elseif(CMAKE_EXECUTABLE_FORMAT STREQUAL "ELF" OR CMAKE_EXECUTABLE_FORMAT STREQUAL "MACHO")
  set(greet_object_format ${CMAKE_EXECUTABLE_FORMAT})
else()
  set(greet_object_format UNKNOWN)
endif()

if(CMAKE_CXX_COMPILER_ID MATCHES "^(GNU|Clang|AppleClang)$" AND NOT MSVC)
  set(greet_gnu_like ON)
else()
  set(greet_gnu_like OFF)
endif()

message(STATUS "greet: building for ${CMAKE_SYSTEM_NAME} (${CMAKE_SYSTEM_PROCESSOR}), "
  "${greet_object_format} executables")

# A program built for the target runs on this machine natively, under the
# toolchain's emulator (qemu-user, Wine), or natively again where a cross
# toolchain says its target runs on the host (GREET_TARGET_RUNS_NATIVELY:
# the musl targets for x86-64 and i386). Configure checks that must see a
# program run use this, and say so where it cannot.
set(greet_target_runner "")
set(greet_target_runs ON)
if(NOT CMAKE_CROSSCOMPILING)
  set(greet_target_runs_why "natively")
elseif(CMAKE_CROSSCOMPILING_EMULATOR)
  set(greet_target_runner ${CMAKE_CROSSCOMPILING_EMULATOR})
  list(GET greet_target_runner 0 runner)
  get_filename_component(runner "${runner}" NAME)
  set(greet_target_runs_why "under ${runner}")
elseif(GREET_TARGET_RUNS_NATIVELY)
  set(greet_target_runs_why "natively (the toolchain's target runs on this machine)")
else()
  set(greet_target_runs OFF)
  set(greet_target_runs_why "cross-compiling with no emulator to run a program")
endif()
