# SPDX-FileCopyrightText: 2026 the greet authors
#
# SPDX-License-Identifier: MIT

# Cross-compiles greet for a GNU/Linux target with Debian's cross toolchain
# for it, and runs what it builds (the tests, and greet started by them)
# under qemu's user-mode emulator.
#
#   cmake --preset armhf      (or: cmake -S . -B build-armhf
#                              -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/linux-gnu-cross.cmake
#                              -DGREET_TARGET_TRIPLE=arm-linux-gnueabihf)
#
# GREET_TARGET_TRIPLE picks the target; its processor and emulator are
# looked up in cmake/TargetsTable.cmake, written from the one table of targets.
#
# Debian packages, for a triple T and Debian architecture A: g++-T, which
# brings libc6-dev-A-cross and libstdc++-N-dev-A-cross (the target's headers
# and its static and shared runtimes, in /usr/T; N is the release's GCC);
# the static qemu-NAME-static (Debian 12: qemu-user-static) or qemu-NAME
# (from Debian 13 on: qemu-user). No binfmt registration is needed: the
# emulator is named here and started explicitly.

# try_compile projects run this file again, and need the triple too.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES GREET_TARGET_TRIPLE)
if(NOT GREET_TARGET_TRIPLE)
  message(FATAL_ERROR "linux-gnu-cross.cmake: set GREET_TARGET_TRIPLE to a triple of the targets table")
endif()

# The target's facts, from the targets table (cmake/targets.py writes them).
include("${CMAKE_CURRENT_LIST_DIR}/../TargetsTable.cmake")
string(MAKE_C_IDENTIFIER "${GREET_TARGET_TRIPLE}" greet_triple_id)
set(greet_target_id "${GREET_TARGET_OF_TRIPLE_${greet_triple_id}}")
if(NOT greet_target_id)
  message(FATAL_ERROR "linux-gnu-cross.cmake: ${GREET_TARGET_TRIPLE} is not a triple of the targets table")
endif()
set(greet_target_processor "${GREET_TARGET_${greet_target_id}_PROCESSOR}")
set(greet_target_qemu "${GREET_TARGET_${greet_target_id}_QEMU}")

set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR ${greet_target_processor})
set(CMAKE_LIBRARY_ARCHITECTURE ${GREET_TARGET_TRIPLE})
set(CMAKE_C_COMPILER ${GREET_TARGET_TRIPLE}-gcc)
set(CMAKE_CXX_COMPILER ${GREET_TARGET_TRIPLE}-g++)

# The target's files live in its sysroot; programs run during the build
# are the host's.
set(GREET_TARGET_SYSROOT /usr/${GREET_TARGET_TRIPLE})
set(CMAKE_FIND_ROOT_PATH ${GREET_TARGET_SYSROOT})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# qemu runs the target's programs. -L points it at the sysroot for the
# dynamic loader; the loader's own search then starts at the sysroot's
# libraries, so that it never takes a host library named in the host's
# /etc/ld.so.cache (which qemu would otherwise let it read) for the
# target's. The statically linked qemu also works when started from a
# program it is emulating.
if(NOT greet_target_qemu STREQUAL "-")
  find_program(GREET_QEMU NAMES qemu-${greet_target_qemu}-static qemu-${greet_target_qemu}
    DOC "qemu user-mode emulator for ${GREET_TARGET_TRIPLE}"
    NO_CMAKE_FIND_ROOT_PATH)
  if(GREET_QEMU)
    set(CMAKE_CROSSCOMPILING_EMULATOR ${GREET_QEMU} -L ${GREET_TARGET_SYSROOT}
      -E LD_LIBRARY_PATH=${GREET_TARGET_SYSROOT}/lib)
  endif()
endif()
