# SPDX-FileCopyrightText: 2026 the greet authors
#
# SPDX-License-Identifier: MIT

# The layout of the static ELF link, for cmake/Link.cmake, which includes it
# after deciding the link kind.
#
# Nearly all of greet's run time is start-up, and much of that is page faults
# on the pages of its 1.5 MB static executable. Where the toolchain allows,
# greet (only greet: not the tests, not the benchmark's other programs) is
# linked so that start-up touches as few pages as possible:
#   - with lld, which can order sections by a list of symbols;
#   - with packed relative relocations (RELR), which shrink the relative
#     relocations a static PIE applies to itself at start-up from some 75 KB
#     of RELA entries to well under 1 KB;
#   - in the order of link/startup-order-<runtime>.txt: what start-up runs and
#     touches first, together at the start of .text and of each data section;
#   - with Clang, against a static libc++, whose start-up is a third shorter;
#   - on musl, against the runtimes' narrow libc++ (no wide characters: its
#     iostreams start-up makes no wide streams and facets), where they have
#     one (cmake/toolchains/linux-musl-cross.cmake), and with lld, each
#     segment on pages of its own (-z separate-loadable-segments): the
#     kernel maps in the pages around a faulting one from the same file
#     mapping (fault-around), which with segments sharing pages brings in
#     code and data start-up never touches;
#   - on musl, with lld, with .dynamic read-only (-z rodynamic): musl's
#     start-up reads it before it relocates anything, and in the RELRO
#     range that first read and the relocations' writes fault the same
#     page twice; outside it, the page is read-only file data, never copied.
#   - on musl, with lld, in five loadable segments, by the linker script
#     link/write_segments_script.py writes from the link map of a first
#     link of the same objects (see its header): the headers, .dynamic, the
#     relocations and the hot read-only data; the hot code; after a page of
#     no addresses, the cold code; the cold read-only data and unwind
#     tables; RELRO and the data in one PT_LOAD, .bss stored in the file.
#     Fault-around then maps only what start-up touches, and .bss needs no
#     mapping of its own. The hot sections are those defining a symbol of
#     the start-up order file (where a processor has none, musl-amd64's,
#     whose C and C++ start-up functions have the same names everywhere).
#     Each of its four parts (.bss in the file; RELRO and the data in one
#     PT_LOAD; the cold code apart; the cold read-only data apart) can be
#     left out, and is then laid out as lld does.
# Each step is decided by a configure check and can be turned off.
#
#   GREET_LLD            link with lld where it can link a static PIE (ON)
#   GREET_RELR           pack relative relocations where a static PIE so
#                        linked runs (ON)
#   GREET_STARTUP_ORDER  order sections by the start-up order file, with lld (ON)
#   GREET_LIBCXX         link greet against a static libc++ (ON where Clang has one)
#   GREET_MUSL_SEPARATE_SEGMENTS  musl, lld: each segment on pages of its
#                        own (ON)
#   GREET_MUSL_RODYNAMIC musl, lld: .dynamic read-only, outside RELRO (ON)
#   GREET_MUSL_SEGMENTS  musl, lld: the five loadable segments (ON)
#   GREET_MUSL_SEGMENT_PARTS  the parts of the five segments' script applied
#                        (all: bss-in-file;one-data-load;cold-code;cold-rodata)
#
#   greet_linker              "lld" or "default"
#   greet_relr                ON when relative relocations are packed
#   greet_startup_order_file  the ordering file in use, or empty
#   greet_libcxx              ON when greet links against libc++
#   greet_separate_segments   ON when each segment has pages of its own
#   greet_rodynamic           ON when .dynamic is read-only, outside RELRO
#   greet_segments_order_file the order file naming the hot sections of the
#                             five segments, or empty where there are none
#   greet_segment_parts       the script's parts applied, where there is one

set(greet_linker default)
set(greet_relr OFF)
set(greet_startup_order_file "")
set(greet_libcxx OFF)
set(greet_separate_segments OFF)
set(greet_rodynamic OFF)
set(greet_segments_order_file "")
set(greet_segment_parts "")
set(greet_segment_parts_left_out "")

# The configure checks that must run what they link: SOURCE, a C++ program,
# compiled with the flags of the list COMPILE and linked as a static PIE
# with those of LINK, in NAME under the tree's CMake files, then run as
# greet_target_runner says. Sets OUT_STATUS to its exit status ("not
# linked" where it did not link) and OUT_OUTPUT to its standard output.
function(greet_run_static_pie_check name source compile link out_status out_output)
  set(dir "${CMAKE_BINARY_DIR}${CMAKE_FILES_DIRECTORY}/${name}")
  file(WRITE "${dir}/check.cpp" "${source}")
  try_compile(linked "${dir}/build" "${dir}/check.cpp"
    COMPILE_DEFINITIONS ${compile}
    LINK_OPTIONS -static-pie ${link}
    CXX_STANDARD 17
    COPY_FILE "${dir}/check")
  set(status "not linked")
  set(output "")
  if(linked)
    execute_process(COMMAND ${greet_target_runner} "${dir}/check"
      RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_QUIET TIMEOUT 60)
  endif()
  set(${out_status} "${status}" PARENT_SCOPE)
  set(${out_output} "${output}" PARENT_SCOPE)
endfunction()

if(greet_link_kind STREQUAL "static-pie")
  # libc++ as a static PIC archive (Debian: libc++-dev and libc++abi-dev).
  # Only Clang takes -stdlib, so only Clang is asked; the musl toolchain
  # links libc++ anyway.
  if(CMAKE_CXX_COMPILER_ID MATCHES "Clang" AND NOT GREET_C_LIBRARY STREQUAL "musl")
    greet_check_cxx_link(GREET_TOOLCHAIN_STATIC_LIBCXX "-fPIE -stdlib=libc++" "-static-pie;-stdlib=libc++")
  else()
    set(GREET_TOOLCHAIN_STATIC_LIBCXX OFF)
  endif()
  option(GREET_LIBCXX "Link greet against a static libc++" ${GREET_TOOLCHAIN_STATIC_LIBCXX})
  set(greet_runtime_options "")
  if(GREET_C_LIBRARY STREQUAL "musl")
    # libc++ is the musl toolchain's only C++ runtime, linked in by it.
    set(greet_libcxx ON)
  elseif(GREET_LIBCXX AND GREET_TOOLCHAIN_STATIC_LIBCXX)
    set(greet_libcxx ON)
    set(greet_runtime_options -stdlib=libc++)
  elseif(GREET_LIBCXX)
    message(STATUS "greet: no static libc++ for this compiler; linking the default C++ runtime")
  endif()

  option(GREET_LLD "Link greet with lld where it can link a static PIE" ON)
  if(GREET_LLD)
    greet_check_cxx_link(GREET_TOOLCHAIN_LLD_STATIC_PIE "-fPIE ${greet_runtime_options}"
      "-static-pie;-fuse-ld=lld;${greet_runtime_options}")
    if(GREET_TOOLCHAIN_LLD_STATIC_PIE)
      set(greet_linker lld)
    endif()
  endif()

  # RELR: lld 14 spells it --pack-dyn-relocs=relr, GNU ld 2.38 and lld 15
  # -z pack-relative-relocs. The C library applies a static PIE's
  # relocations itself, so the check links one and runs it: a C library too
  # old for RELR links fine and then crashes.
  option(GREET_RELR "Pack greet's relative relocations where that runs" ON)
  if(GREET_RELR)
    if(greet_linker STREQUAL "lld")
      set(greet_relr_option LINKER:--pack-dyn-relocs=relr)
      set(greet_relr_link -fuse-ld=lld -Wl,--pack-dyn-relocs=relr)
    else()
      set(greet_relr_option LINKER:-z,pack-relative-relocs)
      set(greet_relr_link -Wl,-z,pack-relative-relocs)
    endif()
    if(GREET_C_LIBRARY STREQUAL "musl" AND GREET_MUSL_VERSION VERSION_LESS 1.2.4)
      # musl's static-PIE start-up applies DT_RELR from 1.2.4 on; before,
      # such a program crashes at start.
      message(STATUS "greet: musl ${GREET_MUSL_VERSION} applies no packed relative "
        "relocations (RELR needs musl 1.2.4); leaving them unpacked")
    elseif(NOT greet_target_runs)
      message(STATUS "greet: packed relative relocations not tried: the check must run "
        "a program, and this build cannot (${greet_target_runs_why}); leaving them unpacked")
    else()
      # One cached answer per linker and runtime, as either can be switched:
      # "ON", or why not.
      set(relr_runs GREET_RELR_RUNS_${greet_linker}_${greet_libcxx})
      if(NOT DEFINED ${relr_runs})
        # Pointers in data, each needing a relative relocation, and the C++
        # runtime's own (its vtables), all checked once the program runs
        # (status 3 if any is wrong); and the program's own dynamic section
        # must have DT_RELR (status 2 if not), since a linker that cannot
        # pack them for the target only warns.
        greet_run_static_pie_check(greet_relr [[
#include <link.h>
#include <iostream>
#include <string>
extern ElfW(Dyn) _DYNAMIC[];
static int a, b, c;
static int* table[] = {&a, &b, &c, &a};
int main(int argc, char**) {
  volatile int i = argc - 1;
  std::string s = std::to_string(table[i + 3] == &a && table[i + 1] == &b);
  std::cout << s;
  bool packed = false;
  for (const ElfW(Dyn)* d = _DYNAMIC; d->d_tag != DT_NULL; ++d) packed |= d->d_tag == 36;  // DT_RELR
  if (!packed) return 2;
  return s == "1" ? 0 : 3;
}
]] "-fPIE;${greet_runtime_options}" "${greet_relr_link};${greet_runtime_options}" status out)
        if(status STREQUAL "not linked")
          set(answer "a static PIE does not link with ${greet_relr_link}")
        elseif(status STREQUAL "0")
          set(answer ON)
        elseif(status STREQUAL "2")
          set(answer "the linker wrote no DT_RELR table for this target")
        elseif(status STREQUAL "3")
          set(answer "the C library's start-up left relocated pointers wrong")
        else()
          set(answer "a static PIE so linked did not run (${status})")
        endif()
        set(${relr_runs} "${answer}" CACHE INTERNAL "ON where a static PIE with packed relocations runs, else why not")
      endif()
      if(${relr_runs} STREQUAL "ON")
        set(greet_relr ON)
        message(STATUS "greet: packed relative relocations: a static PIE with them ran "
          "${greet_target_runs_why}")
      else()
        message(STATUS "greet: packed relative relocations not used: ${${relr_runs}} "
          "(checked ${greet_target_runs_why}); leaving them unpacked")
      endif()
    endif()
  endif()

  # musl's order files are traced on x86-64 and i386, whose programs run
  # here; another processor's start-up runs other code, in other sections.
  set(greet_musl_order_x86_64 startup-order-musl.txt)
  set(greet_musl_order_i686 startup-order-musl-i386.txt)
  if(GREET_C_LIBRARY STREQUAL "musl")
    option(GREET_MUSL_SEPARATE_SEGMENTS "Give each of greet's segments pages of its own (musl, lld)" ON)
    if(GREET_MUSL_SEPARATE_SEGMENTS AND greet_linker STREQUAL "lld")
      set(greet_separate_segments ON)
    elseif(GREET_MUSL_SEPARATE_SEGMENTS)
      message(STATUS "greet: segments share pages: -z separate-loadable-segments is lld's, "
        "and this target links with GNU ld")
    endif()
    # -z rodynamic: a static PIE so linked must run (on ppc64el lld 14's
    # crashes in musl's start-up), so the check links one, with packed
    # relocations where greet has them, and runs it; one cached answer per
    # linker and packing: "ON", or why not.
    option(GREET_MUSL_RODYNAMIC "Keep greet's .dynamic read-only, outside RELRO (musl, lld)" ON)
    if(GREET_MUSL_RODYNAMIC AND NOT greet_linker STREQUAL "lld")
      message(STATUS "greet: .dynamic stays in RELRO: -z rodynamic is lld's, "
        "and this target links with GNU ld")
    elseif(GREET_MUSL_RODYNAMIC AND NOT greet_target_runs)
      message(STATUS "greet: .dynamic stays in RELRO: the check of -z rodynamic must run a "
        "program, and this build cannot (${greet_target_runs_why})")
    elseif(GREET_MUSL_RODYNAMIC)
      set(rodynamic_link -fuse-ld=lld -Wl,-z,rodynamic)
      if(greet_relr)
        list(APPEND rodynamic_link ${greet_relr_link})
      endif()
      set(rodynamic_runs GREET_RODYNAMIC_RUNS_${greet_relr})
      if(NOT DEFINED ${rodynamic_runs})
        greet_run_static_pie_check(greet_rodynamic [[
#include <iostream>
static const char* words[] = {"read-only", ".dynamic"};
int main(int argc, char**) {
  std::cout << words[argc - 1][0];
  return 0;
}
]] -fPIE "${rodynamic_link}" status out)
        if(status STREQUAL "not linked")
          set(answer "a static PIE does not link with -z rodynamic")
        elseif(status STREQUAL "0" AND out STREQUAL "r")
          set(answer ON)
        else()
          set(answer "a static PIE linked with -z rodynamic did not run (${status})")
        endif()
        set(${rodynamic_runs} "${answer}" CACHE INTERNAL "ON where a static PIE with -z rodynamic runs, else why not")
      endif()
      if(${rodynamic_runs} STREQUAL "ON")
        set(greet_rodynamic ON)
        message(STATUS "greet: .dynamic read-only (-z rodynamic): a static PIE so linked ran "
          "${greet_target_runs_why}")
      else()
        message(STATUS "greet: .dynamic stays in RELRO: ${${rodynamic_runs}} "
          "(checked ${greet_target_runs_why})")
      endif()
    endif()
    # The five segments: a linker script with PHDRS, as lld takes it; GNU ld
    # (mips64el, mipsel, s390x) keeps its own layout, as it has none of the
    # steps before either.
    option(GREET_MUSL_SEGMENTS "Lay greet out in five loadable segments, hot and cold apart (musl, lld)" ON)
    # The script's parts (link/write_segments_script.py's --parts), each
    # one left out laid out as lld does without a script: bench/run.sh
    # --steps adds them one by one. Checked on every musl target.
    set(greet_segment_parts_known bss-in-file one-data-load cold-code cold-rodata)
    list(JOIN greet_segment_parts_known ", " allowed)
    set(GREET_MUSL_SEGMENT_PARTS "${greet_segment_parts_known}" CACHE STRING
      "The parts of greet's five-segment script, a list of any of ${allowed} (musl, lld)")
    foreach(part IN LISTS GREET_MUSL_SEGMENT_PARTS)
      if(NOT part IN_LIST greet_segment_parts_known)
        message(FATAL_ERROR "GREET_MUSL_SEGMENT_PARTS: there is no part \"${part}\"; "
          "it is a list of any of ${allowed}")
      endif()
    endforeach()
    if(GREET_MUSL_SEGMENTS AND NOT greet_linker STREQUAL "lld")
      message(STATUS "greet: the linker's own segments: the five-segment script is written "
        "for lld, and this target links with GNU ld")
    elseif(GREET_MUSL_SEGMENTS)
      find_package(Python3 COMPONENTS Interpreter)
      if(Python3_Interpreter_FOUND)
        # The processor's order file (see GREET_STARTUP_ORDER below), else
        # x86-64's.
        set(order startup-order-musl.txt)
        if(DEFINED greet_musl_order_${CMAKE_SYSTEM_PROCESSOR})
          set(order ${greet_musl_order_${CMAKE_SYSTEM_PROCESSOR}})
        endif()
        set(greet_segments_order_file "${PROJECT_SOURCE_DIR}/link/${order}")
        # The parts given, in the script's order, each once, and the others.
        foreach(part IN LISTS greet_segment_parts_known)
          if(part IN_LIST GREET_MUSL_SEGMENT_PARTS)
            list(APPEND greet_segment_parts ${part})
          else()
            list(APPEND greet_segment_parts_left_out ${part})
          endif()
        endforeach()
      else()
        message(STATUS "greet: the linker's own segments: the five-segment script is written "
          "at build time by Python 3, and there is none (Debian: apt-get install python3)")
      endif()
    endif()
    if(GREET_MUSL_NARROW_LIBCXX)
      message(STATUS "greet: greet links the runtimes' narrow libc++ (no wide characters)")
    else()
      message(STATUS "greet: greet links the runtimes' whole libc++ (they have no narrow one: "
        "GREET_MUSL_WIDE_CHARACTERS is ON)")
    endif()
  endif()

  option(GREET_STARTUP_ORDER "Order greet's sections by the start-up order file (lld only)" ON)
  if(GREET_STARTUP_ORDER AND greet_linker STREQUAL "lld")
    if(GREET_C_LIBRARY STREQUAL "musl" AND NOT DEFINED greet_musl_order_${CMAKE_SYSTEM_PROCESSOR})
      set(greet_startup_order_file "")
      message(STATUS "greet: no start-up order file for musl on ${CMAKE_SYSTEM_PROCESSOR} "
        "(link/generate_startup_order.py traces x86-64 and i386 only); sections stay in link order")
    elseif(GREET_C_LIBRARY STREQUAL "musl")
      # The other files list glibc's start-up; musl's is another.
      set(greet_startup_order_file
        "${PROJECT_SOURCE_DIR}/link/${greet_musl_order_${CMAKE_SYSTEM_PROCESSOR}}")
      if(NOT EXISTS "${greet_startup_order_file}")
        message(STATUS "greet: no start-up order file for musl on ${CMAKE_SYSTEM_PROCESSOR} "
          "(link/${greet_musl_order_${CMAKE_SYSTEM_PROCESSOR}}); sections stay in link order")
      endif()
    elseif(greet_libcxx)
      set(greet_startup_order_file "${PROJECT_SOURCE_DIR}/link/startup-order-libc++.txt")
    else()
      set(greet_startup_order_file "${PROJECT_SOURCE_DIR}/link/startup-order-libstdc++.txt")
    endif()
    if(NOT EXISTS "${greet_startup_order_file}")
      set(greet_startup_order_file "")
    endif()
  endif()

  set(layout "${greet_linker} linker")
  if(greet_relr)
    string(APPEND layout ", packed relative relocations")
  endif()
  if(greet_libcxx)
    string(APPEND layout ", libc++")
  endif()
  if(GREET_C_LIBRARY STREQUAL "musl" AND GREET_MUSL_NARROW_LIBCXX)
    string(APPEND layout " without wide characters")
  endif()
  if(greet_separate_segments)
    string(APPEND layout ", each segment on pages of its own")
  endif()
  if(greet_rodynamic)
    string(APPEND layout ", .dynamic read-only")
  endif()
  if(greet_startup_order_file)
    file(RELATIVE_PATH order "${PROJECT_SOURCE_DIR}" "${greet_startup_order_file}")
    string(APPEND layout ", sections in the order of ${order}")
  endif()
  if(greet_segments_order_file)
    file(RELATIVE_PATH order "${PROJECT_SOURCE_DIR}" "${greet_segments_order_file}")
    # The parts applied, and those laid out as lld does without them.
    list(JOIN greet_segment_parts ", " applied)
    list(JOIN greet_segment_parts_left_out ", " left_out)
    if(NOT applied)
      set(applied none)
    endif()
    string(APPEND layout ", loadable segments hot and cold apart (parts: ${applied}")
    if(left_out)
      string(APPEND layout "; as lld lays them out: ${left_out}")
    endif()
    string(APPEND layout "; hot sections: those of ${order})")
  endif()
  message(STATUS "greet: link layout: ${layout}")
endif()

function(greet_link_layout target)
  if(greet_libcxx AND NOT GREET_C_LIBRARY STREQUAL "musl")
    target_compile_options(${target} PRIVATE -stdlib=libc++)
    target_link_options(${target} PRIVATE -stdlib=libc++)
  endif()
  if(greet_linker STREQUAL "lld")
    target_link_options(${target} PRIVATE -fuse-ld=lld)
  endif()
  if(GREET_C_LIBRARY STREQUAL "musl" AND GREET_MUSL_NARROW_LIBCXX)
    # The narrow libc++: its configuration header (-I is searched before
    # the toolchain's -isystem of the libc++ headers, which are the same
    # files otherwise) and its archive (this directory is searched first
    # for the toolchain's -l:libc++.a).
    target_compile_options(${target} PRIVATE "-I${GREET_MUSL_SYSROOT}/narrow/include")
    target_link_options(${target} PRIVATE "-L${GREET_MUSL_SYSROOT}/narrow/lib")
  endif()
  if(greet_separate_segments)
    target_link_options(${target} PRIVATE LINKER:-z,separate-loadable-segments)
  endif()
  if(greet_rodynamic)
    target_link_options(${target} PRIVATE LINKER:-z,rodynamic)
  endif()
  if(greet_relr)
    target_link_options(${target} PRIVATE ${greet_relr_option})
  endif()
  if(greet_startup_order_file)
    # A symbol the file names that is not in the link (a stale file, another
    # processor's variant) only costs speed, so lld is not to warn about it.
    target_link_options(${target} PRIVATE
      "LINKER:--symbol-ordering-file=${greet_startup_order_file}"
      LINKER:--no-warn-symbol-ordering)
    set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS "${greet_startup_order_file}")
  endif()
  # Only greet: the benchmark's floor, one write linked as greet is
  # otherwise, stays what the linker makes of a program that small (split
  # hot and cold, its start-up took 6 faults instead of 3).
  if(greet_segments_order_file AND target STREQUAL "greet")
    greet_segments_script(${target})
  endif()
endfunction()

# The five segments of a target: a first link, TARGET_first_link, of the same
# sources with the same options (so the same input sections) but without
# the script, its map (TARGET_first_link.map) with symbols as the object
# files spell them, as the order file does; the script written from that
# map; and the target linked with it.
function(greet_segments_script target)
  set(first ${target}_first_link)
  get_target_property(source_dir ${target} SOURCE_DIR)
  get_target_property(sources ${target} SOURCES)
  set(paths "")
  foreach(source IN LISTS sources)
    get_filename_component(path "${source}" ABSOLUTE BASE_DIR "${source_dir}")
    list(APPEND paths "${path}")
  endforeach()
  add_executable(${first} EXCLUDE_FROM_ALL ${paths})
  foreach(property COMPILE_OPTIONS COMPILE_DEFINITIONS INCLUDE_DIRECTORIES COMPILE_FEATURES
      CXX_STANDARD CXX_STANDARD_REQUIRED CXX_EXTENSIONS LINK_OPTIONS LINK_LIBRARIES LINK_DEPENDS)
    get_target_property(value ${target} ${property})
    if(value)
      # The target's own map stays the target's.
      list(FILTER value EXCLUDE REGEX "-Map=")
      set_property(TARGET ${first} PROPERTY ${property} "${value}")
    endif()
  endforeach()
  set(map "${CMAKE_CURRENT_BINARY_DIR}/${first}.map")
  target_link_options(${first} PRIVATE "LINKER:-Map=${map}" LINKER:--no-demangle)
  set(script "${CMAKE_CURRENT_BINARY_DIR}/${target}-segments.ld")
  # Without -z rodynamic (ppc64el), .dynamic is writable and stays in RELRO.
  set(dynamic "")
  if(NOT greet_rodynamic)
    set(dynamic --dynamic-in-relro)
  endif()
  list(JOIN greet_segment_parts "," parts)
  # The parts in a file, which changes only with them, so that the script is
  # written again when they do (make does not compare commands).
  set(parts_file "${CMAKE_CURRENT_BINARY_DIR}/${target}-segment-parts.txt")
  file(CONFIGURE OUTPUT "${parts_file}" CONTENT "${parts}\n")
  add_custom_command(OUTPUT "${script}"
    COMMAND "${Python3_EXECUTABLE}" -B "${PROJECT_SOURCE_DIR}/link/write_segments_script.py"
      ${dynamic} "--parts=${parts}" "${map}" "${greet_segments_order_file}" "${script}"
    DEPENDS ${first} "${PROJECT_SOURCE_DIR}/link/write_segments_script.py" "${greet_segments_order_file}"
      "${parts_file}"
    COMMENT "Writing ${target}'s five-segment linker script from the map of its first link"
    VERBATIM)
  add_custom_target(${target}_segments_script DEPENDS "${script}")
  add_dependencies(${target} ${target}_segments_script)
  target_link_options(${target} PRIVATE "LINKER:-T,${script}")
  set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS "${script}")
endfunction()

# The layout checks (tests/layout_test.cpp) for an ELF greet, added to a test
# target with what they need to know of the link: greet_add_layout_test(target
# source). Elsewhere there is no such layout, and nothing is added.
function(greet_add_layout_test target source)
  if(NOT greet_object_format STREQUAL "ELF")
    return()
  endif()
  target_sources(${target} PRIVATE ${source})
  if(greet_linker STREQUAL "lld")
    set(lld 1)
  else()
    set(lld 0)
  endif()
  # The segments script's parts, separated by commas ("" without it).
  list(JOIN greet_segment_parts "," parts)
  set_property(SOURCE ${source} APPEND PROPERTY COMPILE_DEFINITIONS
    GREET_LAYOUT_LLD=${lld}
    GREET_LAYOUT_RELR=$<BOOL:${greet_relr}>
    GREET_LAYOUT_LIBCXX=$<BOOL:${greet_libcxx}>
    GREET_LAYOUT_RODYNAMIC=$<BOOL:${greet_rodynamic}>
    GREET_LAYOUT_SEGMENTS=$<BOOL:${greet_segments_order_file}>
    "GREET_LAYOUT_SEGMENT_PARTS=\"${parts}\""
    "GREET_LAYOUT_ORDER_FILE=\"${greet_startup_order_file}\"")
endfunction()
