# SPDX-FileCopyrightText: 2026 the greet authors
#
# SPDX-License-Identifier: MIT

# What the target platform is, stated once for the whole build. Linker
# options follow the target's object format, not the compiler's name: a GNU
# compiler may be producing ELF, PE or Mach-O files.
#
#   greet_object_format  ELF, PE, MACHO or UNKNOWN
#   greet_gnu_like       ON for compilers that take GCC-style options

if(WIN32)
  # CMake does not detect PE, so it is known from the target system.
  set(greet_object_format PE)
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
