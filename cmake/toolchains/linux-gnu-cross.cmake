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
# looked up in cmake/targets.txt, the one table of targets.
#
# Debian packages, for a triple T and Debian architecture A: g++-T, which
# brings libc6-dev-A-cross and libstdc++-N-dev-A-cross (the target's headers
# and its static and shared runtimes, in /usr/T; N is the release's GCC);
# the static qemu-NAME-static (Debian 12: qemu-user-static) or qemu-NAME
# (from Debian 13 on: qemu-user). No binfmt registration is needed: the
# emulator is named here and started explicitly.
#
# GREET_MULTIARCH_LIBC=ON builds against Debian's own C library of the
# target's architecture, installed beside the host's (libc6-dev:A, in
# /usr/include/M and /usr/lib/M, M the compiler's -print-multiarch), instead
# of the cross toolchain's copy of it in /usr/T. The release takes it for the
# programs that may carry glibc built in: it ships the source package of the
# glibc it links, and Debian's archive keeps the source of its own C library,
# while the cross toolchain's copy may be built from a glibc version whose
# source it no longer serves.

# try_compile projects run this file again, and need the triple too.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES GREET_TARGET_TRIPLE GREET_MULTIARCH_LIBC)
if(NOT GREET_TARGET_TRIPLE)
  message(FATAL_ERROR "linux-gnu-cross.cmake: set GREET_TARGET_TRIPLE to a triple of cmake/targets.txt")
endif()

# The target's line of the table: preset, Debian architecture, triple,
# processor, emulator.
file(STRINGS "${CMAKE_CURRENT_LIST_DIR}/../targets.txt" greet_target_lines REGEX "^[^#]")
set(greet_target_line "")
foreach(line IN LISTS greet_target_lines)
  string(REGEX REPLACE "[ \t]+" ";" fields "${line}")
  list(GET fields 2 triple)
  if(triple STREQUAL GREET_TARGET_TRIPLE)
    set(greet_target_line "${fields}")
  endif()
endforeach()
if(NOT greet_target_line)
  message(FATAL_ERROR "linux-gnu-cross.cmake: ${GREET_TARGET_TRIPLE} is not in cmake/targets.txt")
endif()
list(GET greet_target_line 1 greet_target_arch)
list(GET greet_target_line 3 greet_target_processor)
list(GET greet_target_line 4 greet_target_qemu)

set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR ${greet_target_processor})
set(CMAKE_LIBRARY_ARCHITECTURE ${GREET_TARGET_TRIPLE})
set(CMAKE_C_COMPILER ${GREET_TARGET_TRIPLE}-gcc)
set(CMAKE_CXX_COMPILER ${GREET_TARGET_TRIPLE}-g++)

if(GREET_MULTIARCH_LIBC)
  execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-multiarch
    OUTPUT_VARIABLE greet_multiarch OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  set(greet_libc_dir /usr/lib/${greet_multiarch})
  if(NOT greet_multiarch OR NOT EXISTS ${greet_libc_dir}/libc.a
      OR NOT EXISTS /usr/include/${greet_multiarch}/bits/libc-header-start.h)
    message(FATAL_ERROR "linux-gnu-cross.cmake: GREET_MULTIARCH_LIBC needs Debian's C library "
      "for ${greet_target_arch} installed beside the host's (no ${greet_libc_dir}/libc.a). "
      "Install it with: dpkg --add-architecture ${greet_target_arch} && apt-get update && "
      "apt-get install libc6-dev:${greet_target_arch}")
  endif()
  # Headers: the compiler's own search list, with the cross C library's
  # directory replaced by the multiarch one and the common /usr/include
  # (-nostdinc and the list in order, so that the C++ headers' #include_next
  # still reaches the C library's).
  execute_process(COMMAND ${CMAKE_CXX_COMPILER} -x c++ -E -v -
    INPUT_FILE /dev/null OUTPUT_QUIET ERROR_VARIABLE greet_search RESULT_VARIABLE status)
  string(REGEX MATCH "#include <\\.\\.\\.> search starts here:\n(.*)\nEnd of search list"
    greet_search "${greet_search}")
  string(REGEX REPLACE "\n *" ";" greet_search "${CMAKE_MATCH_1}")
  set(greet_include_flags -nostdinc)
  set(greet_replaced OFF)
  foreach(dir IN LISTS greet_search)
    string(STRIP "${dir}" dir)
    get_filename_component(real "${dir}" REALPATH)
    if(real STREQUAL "/usr/${GREET_TARGET_TRIPLE}/include")
      list(APPEND greet_include_flags -isystem /usr/include/${greet_multiarch} -isystem /usr/include)
      set(greet_replaced ON)
    elseif(dir AND NOT real MATCHES "^/usr/include(/${greet_multiarch})?$")
      list(APPEND greet_include_flags -isystem "${dir}")
    endif()
  endforeach()
  if(NOT greet_replaced)
    message(FATAL_ERROR "linux-gnu-cross.cmake: ${CMAKE_CXX_COMPILER} does not search "
      "/usr/${GREET_TARGET_TRIPLE}/include, so GREET_MULTIARCH_LIBC cannot replace it: "
      "'${greet_search}'")
  endif()
  list(JOIN greet_include_flags " " greet_include_flags)
  set(CMAKE_CXX_FLAGS_INIT "${greet_include_flags}")
  # Start files and libraries: -B puts the directory before the cross
  # toolchain's for crt1.o and the like, and before its libraries.
  set(CMAKE_EXE_LINKER_FLAGS_INIT "-B${greet_libc_dir}/ -L${greet_libc_dir}")
  message(STATUS "greet: C library: Debian's libc6-dev:${greet_target_arch} in ${greet_libc_dir} "
    "(GREET_MULTIARCH_LIBC), not the cross toolchain's /usr/${GREET_TARGET_TRIPLE}")
endif()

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
