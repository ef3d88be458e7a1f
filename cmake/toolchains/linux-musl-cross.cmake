# SPDX-FileCopyrightText: 2026 the greet authors
#
# SPDX-License-Identifier: MIT

# Builds greet for Linux with musl and libc++ as a static PIE, with Clang,
# against runtimes built from Debian's own packages by runtimes/build-musl
# (which configure runs here, and which caches what it builds). The program
# then needs nothing from the machine it runs on but a Linux kernel.
#
#   cmake --preset musl-arm64  (or: cmake -S . -B build-musl-arm64
#                               -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/linux-musl-cross.cmake
#                               -DGREET_TARGET_TRIPLE=aarch64-linux-musl)
#
# GREET_TARGET_TRIPLE picks the target, a musl target of the targets table;
# GREET_RUNTIMES_CACHE (a cache variable, or the environment variable of the
# same name) names the directory the runtimes are kept in, by default
# ${XDG_CACHE_HOME:-$HOME/.cache}/greet.
#
# Every program this toolchain links, the tests included, is a static PIE:
# linked by Clang with -nostdlib and musl's rcrt1.o named here (musl-gcc's
# -static-pie quietly makes a dynamic PIE), against libc++, libc++abi,
# libunwind (GCC's unwinder on s390x), musl's libc.a and libgcc.a. Those
# run natively or under qemu, started with no binfmt entry and needing no
# library directory.
#
# Options of the runtimes (cache variables, handed to runtimes/build-musl,
# whose cache key holds them):
#   GREET_MUSL_WIDE_CHARACTERS   ON: no narrow libc++ is built, greet links
#                                the whole one (default OFF)
#   GREET_MUSL_SILENT_TERMINATE  OFF: libc++abi's default terminate handler,
#                                which prints the exception's type and
#                                links the demangler (default ON)
#   GREET_MUSL_RELR_SET_BITS     OFF: musl's own loop over packed relative
#                                relocations, which tests every bit
#                                (default ON: only the set bits)
#   GREET_MUSL_NARROW_THREADS    ON: the narrow libc++ with threads and
#                                thread-safe statics (default OFF)
#   GREET_MUSL_LOCALE_RTTI       ON: the narrow libc++'s locale.cpp with
#                                RTTI, whose facets' typeinfo takes a
#                                second RELRO page (default OFF)
# and of the link line:
#   GREET_MUSL_CRTI              ON: every program links musl's crti.o and
#                                crtn.o, even where no object of the link
#                                has .init or .fini code (default OFF)
#
# Sets GREET_C_LIBRARY to musl, GREET_MUSL_NARROW_LIBCXX (ON where the
# runtimes have a libc++ without wide characters, which greet_link() gives
# greet and the programs linked as it is; the tests take the whole one), GREET_MUSL_VERSION and GREET_KERNEL_MINIMUM,
# which the build's modules read (cmake/Link.cmake, cmake/Hardening.cmake,
# cmake/Packaging.cmake).

list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES GREET_TARGET_TRIPLE GREET_MUSL_SYSROOT GREET_MUSL_CRTI)
if(NOT GREET_TARGET_TRIPLE)
  message(FATAL_ERROR "linux-musl-cross.cmake: set GREET_TARGET_TRIPLE to a musl triple of the targets table")
endif()

# The target's facts, from the targets table (cmake/targets.py writes them):
# Debian architecture, processor, emulator, Clang's target (clang-target,
# else the triple).
set(greet_source_dir "${CMAKE_CURRENT_LIST_DIR}/../..")
include("${greet_source_dir}/cmake/TargetsTable.cmake")
string(MAKE_C_IDENTIFIER "${GREET_TARGET_TRIPLE}" greet_triple_id)
set(greet_target_id "${GREET_TARGET_OF_TRIPLE_${greet_triple_id}}")
if(NOT greet_target_id OR NOT GREET_TARGET_${greet_target_id}_TOOLCHAIN STREQUAL "linux-musl-cross")
  message(FATAL_ERROR "linux-musl-cross.cmake: ${GREET_TARGET_TRIPLE} is not a musl target of the targets table")
endif()
set(greet_target_deb_arch "${GREET_TARGET_${greet_target_id}_DEB_ARCH}")
set(greet_target_processor "${GREET_TARGET_${greet_target_id}_PROCESSOR}")
set(greet_target_qemu "${GREET_TARGET_${greet_target_id}_QEMU}")
set(greet_clang_target "${GREET_TARGET_${greet_target_id}_COMPILER_TARGET}")

# The runtimes, built once and cached (the try_compile projects are handed
# the sysroot the top-level configure settled on).
if(NOT GREET_MUSL_SYSROOT)
  set(GREET_RUNTIMES_CACHE "$ENV{GREET_RUNTIMES_CACHE}" CACHE PATH
    "Where runtimes/build-musl keeps the runtimes it builds (empty: ~/.cache/greet)")
  option(GREET_MUSL_WIDE_CHARACTERS "Link greet against the musl runtimes' libc++ with wide characters" OFF)
  option(GREET_MUSL_SILENT_TERMINATE "Build the musl runtimes' libc++abi with the silent terminate handler" ON)
  option(GREET_MUSL_RELR_SET_BITS "Build musl with the RELR loop that visits only the set bits" ON)
  option(GREET_MUSL_NARROW_THREADS "Build the musl runtimes' narrow libc++ with threads" OFF)
  option(GREET_MUSL_LOCALE_RTTI "Build the musl runtimes' narrow libc++ with RTTI in locale.cpp" OFF)
  set(greet_runtimes_env "")
  foreach(option IN ITEMS GREET_MUSL_WIDE_CHARACTERS GREET_MUSL_SILENT_TERMINATE
      GREET_MUSL_RELR_SET_BITS GREET_MUSL_NARROW_THREADS GREET_MUSL_LOCALE_RTTI)
    if(${option})
      list(APPEND greet_runtimes_env "${option}=ON")
    else()
      list(APPEND greet_runtimes_env "${option}=OFF")
    endif()
  endforeach()
  if(GREET_RUNTIMES_CACHE)
    list(APPEND greet_runtimes_env "GREET_RUNTIMES_CACHE=${GREET_RUNTIMES_CACHE}")
  endif()
  message(STATUS "greet: the musl runtimes for ${GREET_TARGET_TRIPLE}: runtimes/build-musl ${GREET_TARGET_TRIPLE}")
  execute_process(
    COMMAND ${CMAKE_COMMAND} -E env ${greet_runtimes_env}
      bash "${greet_source_dir}/runtimes/build-musl" ${GREET_TARGET_TRIPLE}
    RESULT_VARIABLE greet_runtimes_status
    OUTPUT_VARIABLE greet_runtimes_output
    OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT greet_runtimes_status EQUAL 0)
    message(FATAL_ERROR "linux-musl-cross.cmake: the runtimes for ${GREET_TARGET_TRIPLE} "
      "could not be built (runtimes/build-musl says why, above)")
  endif()
  string(REGEX REPLACE ".*\n" "" greet_runtimes_output "${greet_runtimes_output}")
  set(GREET_MUSL_SYSROOT "${greet_runtimes_output}")
endif()
if(NOT EXISTS "${GREET_MUSL_SYSROOT}/runtimes.txt")
  message(FATAL_ERROR "linux-musl-cross.cmake: ${GREET_MUSL_SYSROOT} holds no finished runtimes")
endif()
file(STRINGS "${GREET_MUSL_SYSROOT}/runtimes.txt" greet_musl_line REGEX "^musl ")
string(REGEX REPLACE "^musl ([0-9.]+).*" "\\1" GREET_MUSL_VERSION "${greet_musl_line}")
set(GREET_C_LIBRARY musl)
# The oldest Linux the program runs on: musl's own minimum for the whole of
# its POSIX behaviour (older kernels lack calls it falls back from), since
# a musl program carries no ABI note to say it. The release states it, and
# checks that greet makes no system call a kernel this old lacks.
set(GREET_KERNEL_MINIMUM 2.6.39)

set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR ${greet_target_processor})
set(CMAKE_C_COMPILER clang)
set(CMAKE_CXX_COMPILER clang++)
set(CMAKE_C_COMPILER_TARGET ${greet_clang_target})
set(CMAKE_CXX_COMPILER_TARGET ${greet_clang_target})
set(CMAKE_SYSROOT "${GREET_MUSL_SYSROOT}")

# libc++'s headers from the sysroot, never the host's; position-independent
# code throughout, for the static PIE; the sysroot's bin/ld is the linker
# (lld, or GNU ld where lld cannot link the target). The compile flags
# reach the link line too, where the include options go unused: the link
# is not to warn about that.
# A CMAKE_CXX_FLAGS given on the command line replaces the flags below
# (CXXFLAGS in the environment is added to them): without them the host's
# C++ headers would be taken, so that is an error here.
if(DEFINED CACHE{CMAKE_CXX_FLAGS} AND NOT "$CACHE{CMAKE_CXX_FLAGS}" MATCHES "-nostdinc\\+\\+")
  message(FATAL_ERROR "linux-musl-cross.cmake: CMAKE_CXX_FLAGS replaces the toolchain's own "
    "flags (libc++'s headers from the musl sysroot); give extra flags in the CXXFLAGS "
    "environment variable instead, in a new build tree")
endif()
# --gcc-toolchain keeps Clang from taking a GNU cross toolchain's headers;
# the target's own flags (riscv64: -mno-relax) are runtimes/build-musl's.
set(greet_sysroot_lib "${GREET_MUSL_SYSROOT}/usr/lib")
# A file of runtimes/build-musl's: the names it holds, each with `prefix`.
function(greet_sysroot_list out file prefix)
  file(READ "${GREET_MUSL_SYSROOT}/${file}" names)
  string(STRIP "${names}" names)
  if(names)
    string(REPLACE " " " ${prefix}" names "${prefix}${names}")
  endif()
  set(${out} "${names}" PARENT_SCOPE)
endfunction()
greet_sysroot_list(greet_target_flags target-flags.txt "")
set(CMAKE_CXX_FLAGS_INIT "--gcc-toolchain=${GREET_MUSL_SYSROOT} ${greet_target_flags} -nostdinc++ -isystem ${GREET_MUSL_SYSROOT}/usr/include/c++/v1 -fPIE")
set(CMAKE_C_FLAGS_INIT "--gcc-toolchain=${GREET_MUSL_SYSROOT} ${greet_target_flags} -fPIE")
# What the link starts and ends with (musl's start files, and GCC's
# crtbeginS.o and crtendS.o where GNU ld links) and the archives in link
# order (libunwind's, or GCC's unwinder where libunwind has no port).
greet_sysroot_list(greet_link_start link-start.txt "${greet_sysroot_lib}/")
greet_sysroot_list(greet_link_end link-end.txt "${greet_sysroot_lib}/")
greet_sysroot_list(greet_link_libraries link-libraries.txt "${greet_sysroot_lib}/")
# musl's crti.o and crtn.o, which the runtimes leave out where nothing has
# .init or .fini code (musl's start-up runs .init_array and .fini_array
# itself), on request: rcrt1.o crti.o [crtbeginS.o] ... [crtendS.o] crtn.o.
option(GREET_MUSL_CRTI "Link musl's crti.o and crtn.o into every program" OFF)
if(GREET_MUSL_CRTI AND NOT greet_link_start MATCHES "/crti\\.o")
  string(REPLACE "/rcrt1.o" "/rcrt1.o ${greet_sysroot_lib}/crti.o" greet_link_start "${greet_link_start}")
  string(APPEND greet_link_end " ${greet_sysroot_lib}/crtn.o")
endif()
# Another start file in the place of the sysroot's rcrt1.o, on request: for
# .ci/musl's greet whose start-up crashes where it should say why (empty in
# every other build).
set(GREET_MUSL_START_FILE "" CACHE FILEPATH
  "A start file every program links instead of the sysroot's rcrt1.o (for CI's broken builds; empty: rcrt1.o)")
if(GREET_MUSL_START_FILE)
  string(REPLACE "${greet_sysroot_lib}/rcrt1.o" "${GREET_MUSL_START_FILE}" greet_link_start "${greet_link_start}")
endif()
# libc++ by name, from the first of the link's library directories that
# has it: greet_link() puts the narrow one's (narrow/lib) before this.
string(REPLACE "${greet_sysroot_lib}/libc++.a" "-L${greet_sysroot_lib} -l:libc++.a"
  greet_link_libraries "${greet_link_libraries}")
set(GREET_MUSL_NARROW_LIBCXX OFF)
if(EXISTS "${GREET_MUSL_SYSROOT}/narrow/lib/libc++.a")
  set(GREET_MUSL_NARROW_LIBCXX ON)
endif()
set(CMAKE_EXE_LINKER_FLAGS_INIT "-B${GREET_MUSL_SYSROOT}/bin")
# Where the sysroot has one (the targets GNU ld links), a version script
# that makes every symbol local: GNU ld would otherwise leave symbolic
# relocations, which a static PIE's start-up does not apply
# (runtimes/build-musl).
if(EXISTS "${GREET_MUSL_SYSROOT}/local.map")
  string(APPEND CMAKE_EXE_LINKER_FLAGS_INIT " -Wl,--version-script=${GREET_MUSL_SYSROOT}/local.map")
endif()
set(CMAKE_CXX_LINK_EXECUTABLE
  "<CMAKE_CXX_COMPILER> <FLAGS> <CMAKE_CXX_LINK_FLAGS> <LINK_FLAGS> -Wno-unused-command-line-argument -static-pie -nostdlib ${greet_link_start} <OBJECTS> -o <TARGET> <LINK_LIBRARIES> ${greet_link_libraries} ${greet_link_end}")
set(CMAKE_C_LINK_EXECUTABLE
  "<CMAKE_C_COMPILER> <FLAGS> <CMAKE_C_LINK_FLAGS> <LINK_FLAGS> -Wno-unused-command-line-argument -static-pie -nostdlib ${greet_link_start} <OBJECTS> -o <TARGET> <LINK_LIBRARIES> ${greet_sysroot_lib}/libc.a ${greet_sysroot_lib}/libgcc.a ${greet_link_end}")

set(CMAKE_FIND_ROOT_PATH "${GREET_MUSL_SYSROOT}")
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# A static program needs no library directory: qemu is given none. Where
# the table names no qemu, the target's programs run on this machine as
# they are (x86-64 and i386 on an x86-64 host).
if(greet_target_qemu STREQUAL "-")
  set(GREET_TARGET_RUNS_NATIVELY ON)
else()
  find_program(GREET_QEMU NAMES qemu-${greet_target_qemu}-static qemu-${greet_target_qemu}
    DOC "qemu user-mode emulator for ${GREET_TARGET_TRIPLE}"
    NO_CMAKE_FIND_ROOT_PATH)
  if(NOT GREET_QEMU)
    message(FATAL_ERROR "linux-musl-cross.cmake: no qemu-${greet_target_qemu}-static "
      "to run ${GREET_TARGET_TRIPLE} programs (Debian: apt-get install qemu-user-static)")
  endif()
  set(CMAKE_CROSSCOMPILING_EMULATOR ${GREET_QEMU})
endif()
