# SPDX-FileCopyrightText: 2026 the greet authors
#
# SPDX-License-Identifier: MIT

# How greet is linked. Starting is all the work greet does, and loading a
# shared C++ runtime would dominate it, so by default it carries its runtime
# with it. The link kind is decided here, once, and configure says which it
# is and why:
#
#   static-pie          ELF: a static position-independent executable, so
#                       that ASLR still applies. Taken where the target's C
#                       library can link one, and where such a program
#                       survives a long GLIBC_TUNABLES (i386's static glibc
#                       2.36 does not: it maps memory through a system-call
#                       gate that is not set up yet, and crashes).
#   static-cxx-runtime  ELF, where a static PIE cannot be had: a PIE with the
#                       C++ runtime and libgcc linked in and only the C
#                       library shared, so that it needs no particular
#                       libstdc++.so where it runs and loads little.
#   static              PE (Windows): a fully static executable, so that no
#                       C++ runtime DLL has to sit beside greet.exe.
#   wasm-module         WebAssembly (wasm32-wasi): a module with wasi-libc,
#                       libc++ and libc++abi linked in, which needs of its
#                       runtime only WASI's calls (preview1).
#   shared              GREET_STATIC=OFF, as packagers may want, or where
#                       nothing else links: a PIE against the shared C and
#                       C++ runtimes.
#
# Unused sections are dropped at link time, which keeps a static link small.
# A static PIE is also laid out for a short start-up (see
# cmake/LinkLayout.cmake).
#
#   greet_link(target)   sets up the link of the program; its link map is
#                        TARGET.map in the build directory
#   greet_link_kind      one of the kinds above
#   greet_static_link    ON when greet is linked fully static (static-pie or
#                        static)
#   greet_add_layout_test(target source)   adds the layout checks to a test

option(GREET_STATIC "Link greet with its runtimes built in: a static PIE where the C library allows, else its C++ runtime" ON)

include(CheckCXXSourceCompiles)
include(CheckPIESupported)
check_pie_supported()

# Whether an <iostream> program, compiled with FLAGS, links with
# LINK_OPTIONS: a link against the C++ runtime, cached in VAR. Each one
# takes 1 to 3 s, and every build tree of every target configures, so each
# is asked only where its answer is used.
function(greet_check_cxx_link var flags link_options)
  set(CMAKE_REQUIRED_QUIET ON)
  set(CMAKE_REQUIRED_FLAGS "${flags}")
  set(CMAKE_REQUIRED_LINK_OPTIONS ${link_options})
  check_cxx_source_compiles("#include <iostream>\nint main() { std::cout << 1; }" ${var})
endfunction()

# Whether a static PIE of this toolchain starts with a GLIBC_TUNABLES of
# 100,000 bytes: links one and runs it (as greet_target_runner says, see
# cmake/Platform.cmake). Sets out to ON or OFF, or to "" when it cannot be
# run here.
function(greet_static_pie_survives_tunables out)
  set(${out} "" PARENT_SCOPE)
  if(NOT greet_target_runs)
    return()
  endif()
  if(NOT DEFINED GREET_STATIC_PIE_SURVIVES_TUNABLES)
    set(dir "${CMAKE_BINARY_DIR}${CMAKE_FILES_DIRECTORY}/greet_tunables")
    file(WRITE "${dir}/check.cpp" "#include <iostream>\nint main() { std::cout << \"ok\"; }\n")
    try_compile(linked "${dir}/build" "${dir}/check.cpp"
      COMPILE_DEFINITIONS -fPIE
      LINK_OPTIONS -static-pie
      CXX_STANDARD 17
      COPY_FILE "${dir}/check")
    set(survives OFF)
    if(linked)
      # Valid settings, with no ':' after the last: glibc 2.41 ignores a
      # value that ends with one (and warns), so it would test nothing.
      string(REPEAT ":glibc.malloc.check=0" 4761 tunables)
      string(PREPEND tunables "glibc.malloc.check=0")  # 100,001 bytes
      execute_process(
        COMMAND ${CMAKE_COMMAND} -E env "GLIBC_TUNABLES=${tunables}"
          ${greet_target_runner} "${dir}/check"
        RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_QUIET TIMEOUT 60)
      if(status STREQUAL "0" AND output STREQUAL "ok")
        set(survives ON)
      endif()
    endif()
    set(GREET_STATIC_PIE_SURVIVES_TUNABLES ${survives} CACHE INTERNAL
      "a static PIE of this toolchain starts with a long GLIBC_TUNABLES")
  endif()
  set(${out} ${GREET_STATIC_PIE_SURVIVES_TUNABLES} PARENT_SCOPE)
endfunction()

set(greet_link_kind shared)
set(greet_link_reason "GREET_STATIC is OFF")
if(greet_object_format STREQUAL "WASM")
  # Nothing is shared between WebAssembly modules: every link is whole.
  set(greet_link_kind wasm-module)
  set(greet_link_reason "wasi-libc, libc++ and libc++abi linked in, and of the runtime only "
    "WASI's calls")
elseif(GREET_STATIC AND NOT greet_gnu_like)
  set(greet_link_reason "static links are set up for GCC-style compilers only")
elseif(GREET_STATIC AND greet_object_format STREQUAL "PE")
  set(greet_link_kind static)
  set(greet_link_reason "no C++ runtime DLL is then needed beside greet.exe")
elseif(GREET_STATIC AND greet_object_format STREQUAL "ELF")
  # A static PIE needs the static C and C++ runtimes, built as PIC. (The
  # check runs only for ELF: other drivers accept -static-pie and ignore it.)
  greet_check_cxx_link(GREET_TOOLCHAIN_STATIC_PIE -fPIE -static-pie)

  if(GREET_TOOLCHAIN_STATIC_PIE AND NOT GREET_C_LIBRARY STREQUAL "musl")
    greet_static_pie_survives_tunables(greet_tunables_safe)
  endif()
  if(GREET_C_LIBRARY STREQUAL "musl")
    # cmake/toolchains/linux-musl-cross.cmake links every program as a
    # static PIE with musl's rcrt1.o; musl reads no GLIBC_TUNABLES.
    if(NOT GREET_TOOLCHAIN_STATIC_PIE)
      message(FATAL_ERROR "greet: the musl toolchain cannot link a static PIE; "
        "see the output of runtimes/build-musl above")
    endif()
    set(greet_link_kind static-pie)
    set(greet_link_reason "musl ${GREET_MUSL_VERSION} and libc++ from Debian's sources, "
      "linked with musl's rcrt1.o")
  elseif(GREET_TOOLCHAIN_STATIC_PIE AND greet_tunables_safe)
    set(greet_link_kind static-pie)
    set(greet_link_reason "the C library links a static PIE, and it starts with a long GLIBC_TUNABLES")
  elseif(GREET_TOOLCHAIN_STATIC_PIE AND greet_tunables_safe STREQUAL "")
    set(greet_link_kind static-pie)
    set(greet_link_reason "the C library links a static PIE (not run with a long "
      "GLIBC_TUNABLES: cross-compiling without an emulator)")
  else()
    if(GREET_TOOLCHAIN_STATIC_PIE)
      set(why "a static PIE crashes at start with a long GLIBC_TUNABLES")
    else()
      set(why "the C library cannot link a static PIE (no rcrt1.o or no static-PIE libc.a)")
    endif()
    greet_check_cxx_link(GREET_TOOLCHAIN_STATIC_CXX_RUNTIME -fPIE "-pie;-static-libstdc++;-static-libgcc")
    if(GREET_TOOLCHAIN_STATIC_CXX_RUNTIME)
      set(greet_link_kind static-cxx-runtime)
      set(greet_link_reason "${why}, so the C++ runtime and libgcc are linked in and the C library is shared")
    else()
      set(greet_link_reason "${why}, and no static C++ runtime links either "
        "(is libstdc++-dev installed?)")
    endif()
  endif()
endif()
set(greet_static_link OFF)
if(greet_link_kind MATCHES "^(static(-pie)?|wasm-module)$")
  set(greet_static_link ON)
endif()
string(JOIN "" greet_link_reason ${greet_link_reason})  # the pieces of a long message
message(STATUS "greet: link kind: ${greet_link_kind}: ${greet_link_reason}")

# The layout of a static PIE: greet_link_layout(), greet_add_layout_test().
include(LinkLayout)

function(greet_link target)
  if(greet_object_format STREQUAL "WASM")
    # Small, for the runtime to read and compile at every start: code and
    # data nobody calls dropped, -Os (the module is mostly libc++'s iostreams,
    # which -O3 makes no faster here), and no names or debugging information
    # in an optimised module.
    target_compile_options(${target} PRIVATE -ffunction-sections -fdata-sections
      $<$<CONFIG:Release>:-Os>)
    target_link_options(${target} PRIVATE LINKER:--gc-sections
      $<$<NOT:$<CONFIG:Debug>>:LINKER:--strip-all>)
    return()
  endif()
  if(greet_gnu_like AND greet_object_format MATCHES "^(ELF|PE)$")
    target_compile_options(${target} PRIVATE -ffunction-sections -fdata-sections)
    target_link_options(${target} PRIVATE LINKER:--gc-sections)
    # The link map, TARGET.map beside the program, names every archive the
    # link took members from: the packages say from it which runtimes the
    # program carries.
    target_link_options(${target} PRIVATE "LINKER:-Map=${CMAKE_CURRENT_BINARY_DIR}/${target}.map")
  endif()
  if(greet_link_kind STREQUAL "static-pie")
    # Position-independent code is asked for directly rather than through the
    # POSITION_INDEPENDENT_CODE property, which would also add -pie to the link
    # line, and a later -pie silently turns -static-pie into a dynamic link.
    target_compile_options(${target} PRIVATE -fPIE)
    target_link_options(${target} PRIVATE -static-pie)
    greet_link_layout(${target})
  elseif(greet_link_kind STREQUAL "static")
    target_link_options(${target} PRIVATE -static)
  elseif(greet_link_kind STREQUAL "static-cxx-runtime")
    set_target_properties(${target} PROPERTIES POSITION_INDEPENDENT_CODE ON)
    target_link_options(${target} PRIVATE -static-libstdc++ -static-libgcc)
  else()
    set_target_properties(${target} PROPERTIES POSITION_INDEPENDENT_CODE ON)
  endif()
endfunction()
