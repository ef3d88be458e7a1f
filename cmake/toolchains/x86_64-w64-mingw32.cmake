# SPDX-FileCopyrightText: 2026 the greet authors
#
# SPDX-License-Identifier: MIT

# Cross-compiles greet for 64-bit Windows with MinGW-w64, and runs what it
# builds (the tests, and greet.exe started by them) under Wine.
#
#   cmake --preset windows    (or: cmake -S . -B build-windows
#                              -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/x86_64-w64-mingw32.cmake)
#
# Debian packages: g++-mingw-w64-x86-64-posix provides the compilers. The
# -posix ones use the POSIX thread model, whose std::mutex and std::thread
# GoogleTest needs; the -win32 ones lack them. wine64 provides wine64 and
# wineserver (in /usr/lib/wine; the wine package adds a `wine` command).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR AMD64)

set(GREET_MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${GREET_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${GREET_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${GREET_MINGW_TRIPLE}-windres)

# Headers, libraries and packages come from the MinGW-w64 tree only;
# programs run during the build are the host's.
set(CMAKE_FIND_ROOT_PATH /usr/${GREET_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Wine runs the Windows programs: wine64, the 64-bit loader, where it is
# installed as such (Debian's wine64 puts it in /usr/lib/wine, off PATH),
# else a `wine` command.
find_program(GREET_WINE NAMES wine64 wine
  PATHS /usr/lib/wine /usr/lib64/wine /opt/wine-stable/bin
  DOC "Wine, which runs the Windows programs the build makes"
  NO_CMAKE_FIND_ROOT_PATH)
if(GREET_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${GREET_WINE})
endif()
