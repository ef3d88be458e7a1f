# SPDX-FileCopyrightText: 2026 the greet authors
#
# SPDX-License-Identifier: MIT

# Hardening of the program: a stack protector, fortified C library calls in
# optimised builds, and for ELF targets full RELRO, a non-executable stack and
# code kept apart from data. Windows (PE) executables get ASLR, high-entropy
# ASLR and DEP from the linker's own defaults; the tests check the flags in the
# built file. Nothing here lowers a level that the user's flags or the
# compiler's defaults already give.
#
#   greet_harden(target)

include(CheckCXXSourceCompiles)
include(CheckCXXCompilerFlag)

# A WebAssembly module has none of this to harden: its code is not in the
# memory it can address or write (no return address to overwrite, no
# executable data, no relocations at run time), and the runtime checks every
# access to that memory and every indirect call. So it gets no stack
# protector (wasi-libc has none to call), no fortified calls (wasi-libc has
# none), and no RELRO, PIE or ASLR, which exist for ELF only; configure says
# so, and greet_harden() adds nothing for it.
if(greet_object_format STREQUAL "WASM")
  message(STATUS "greet: WebAssembly: no stack protector, fortified calls, RELRO or PIE exist "
    "for it; the runtime's sandbox keeps code, stack and memory apart instead")
  function(greet_harden target)
  endfunction()
  set(greet_target_protections "")
  return()
endif()

# Protections that exist for some targets only, each used where the compiler
# takes it for this target and nowhere else:
#   -fcf-protection               x86: marks for indirect-branch tracking
#                                 (IBT) and the shadow stack (SHSTK)
#   -mbranch-protection=standard  arm64: branch targets (BTI) and return
#                                 address signing (PAC)
#   -fstack-clash-protection      probes large stack allocations page by page
# A mark in the linked file needs every object in the link to carry it, and
# the static runtimes of Debian 12 carry none, so the program cannot have
# IBT, SHSTK or BTI marks; greet's own code is compiled with them all the
# same. They are not forced with -z force-bti or the like: a program so
# marked whose runtime is not built for it dies at start.
set(greet_target_protections "")
foreach(flag IN ITEMS -fcf-protection -mbranch-protection=standard -fstack-clash-protection)
  string(MAKE_C_IDENTIFIER "GREET_CXX_HAS${flag}" var)
  string(TOUPPER "${var}" var)
  if(greet_gnu_like)
    # As errors: Clang takes -mbranch-protection for x86 and only warns
    # that it goes unused.
    set(CMAKE_REQUIRED_QUIET ON)
    set(CMAKE_REQUIRED_FLAGS -Werror)
    check_cxx_compiler_flag(${flag} ${var})
    unset(CMAKE_REQUIRED_FLAGS)
    unset(CMAKE_REQUIRED_QUIET)
    if(${var})
      list(APPEND greet_target_protections ${flag})
    endif()
  endif()
endforeach()
if(greet_target_protections)
  list(JOIN greet_target_protections " " protections)
  message(STATUS "greet: target-specific protections: ${protections}")
endif()

# _FORTIFY_SOURCE. A packager's flags (Debian's and Ubuntu's pass
# -D_FORTIFY_SOURCE=3) and a compiler that defines it by default (as Ubuntu's
# GCC does) both win: the level they set stays as set. Only where nothing
# sets it does the build pick the strongest level the toolchain supports.
function(greet_choose_fortify_level out)
  set(${out} "" PARENT_SCOPE)
  if(NOT greet_gnu_like)
    return()
  endif()
  set(user_flags "${CMAKE_CXX_FLAGS}")
  foreach(config IN ITEMS DEBUG RELEASE RELWITHDEBINFO MINSIZEREL ${CMAKE_CONFIGURATION_TYPES} ${CMAKE_BUILD_TYPE})
    string(TOUPPER "${config}" config)
    string(APPEND user_flags " ${CMAKE_CXX_FLAGS_${config}}")
  endforeach()
  if(GREET_C_LIBRARY STREQUAL "musl")
    # musl has no fortified variants of its functions: the macro would do
    # nothing, so none is passed (a level the build flags set stays, to no
    # effect).
    if(user_flags MATCHES "_FORTIFY_SOURCE")
      message(STATUS "greet: musl provides no _FORTIFY_SOURCE (no fortified calls); "
        "the build flags set it, to no effect")
    else()
      message(STATUS "greet: musl provides no _FORTIFY_SOURCE (no fortified calls); none is set")
    endif()
    return()
  endif()
  if(user_flags MATCHES "_FORTIFY_SOURCE")
    message(STATUS "greet: _FORTIFY_SOURCE is set by the build flags; keeping it as set")
    return()
  endif()

  set(CMAKE_REQUIRED_QUIET ON)
  set(CMAKE_REQUIRED_FLAGS -O2)
  check_cxx_source_compiles([[
#ifndef _FORTIFY_SOURCE
#error the compiler does not fortify by default
#endif
int main() { return 0; }]] GREET_COMPILER_FORTIFIES)
  if(GREET_COMPILER_FORTIFIES)
    message(STATUS "greet: the compiler sets _FORTIFY_SOURCE by default; keeping its level")
    return()
  endif()

  # Level 3 needs the compiler's __builtin_dynamic_object_size (GCC 12,
  # Clang 9) and glibc 2.34; below that glibc quietly treats it as level 2.
  set(CMAKE_REQUIRED_FLAGS "-O2 -D_FORTIFY_SOURCE=3")
  check_cxx_source_compiles([[
#include <cstring>
#if !defined(__GLIBC__) || __GLIBC__ < 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ < 34)
#error level 3 needs glibc 2.34
#endif
#if !defined(__has_builtin)
#error no __has_builtin
#elif !__has_builtin(__builtin_dynamic_object_size)
#error no __builtin_dynamic_object_size
#endif
int main(int argc, char** argv) { char b[8]; std::strcpy(b, argv[argc - 1]); return b[0]; }]]
    GREET_FORTIFY_3)
  if(GREET_FORTIFY_3)
    set(${out} 3 PARENT_SCOPE)
    return()
  endif()
  # Level 2 wherever the C library fortifies at all and the result links
  # (MinGW's fortified calls live in libssp, which the stack protector brings).
  set(CMAKE_REQUIRED_FLAGS "-O2 -D_FORTIFY_SOURCE=2 -fstack-protector-strong")
  set(CMAKE_REQUIRED_LINK_OPTIONS -fstack-protector-strong)
  check_cxx_source_compiles([[
#include <cstring>
int main(int argc, char** argv) { char b[8]; std::strcpy(b, argv[argc - 1]); return b[0]; }]]
    GREET_FORTIFY_2)
  if(GREET_FORTIFY_2)
    set(${out} 2 PARENT_SCOPE)
  endif()
endfunction()

greet_choose_fortify_level(greet_fortify_level)
if(greet_fortify_level)
  message(STATUS "greet: optimised builds use _FORTIFY_SOURCE=${greet_fortify_level}")
endif()

function(greet_harden target)
  if(NOT greet_gnu_like)
    return()
  endif()
  target_compile_options(${target} PRIVATE -fstack-protector-strong ${greet_target_protections})
  if(greet_fortify_level)
    # glibc warns about fortification without optimisation, so Debug has none.
    target_compile_definitions(${target} PRIVATE
      "$<$<CONFIG:Release,RelWithDebInfo,MinSizeRel>:_FORTIFY_SOURCE=${greet_fortify_level}>")
  endif()
  if(greet_object_format STREQUAL "ELF")
    # Full RELRO, a stack that is not executable, and code in pages of its own.
    target_link_options(${target} PRIVATE
      LINKER:-z,relro,-z,now LINKER:-z,noexecstack LINKER:-z,separate-code)
  elseif(greet_object_format STREQUAL "PE")
    # MinGW's stack protector lives in libssp, which only the driver's
    # -fstack-protector-strong on the link line brings in.
    target_link_options(${target} PRIVATE -fstack-protector-strong)
  endif()
endfunction()
