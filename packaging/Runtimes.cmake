# SPDX-FileCopyrightText: 2026 the greet authors
#
# SPDX-License-Identifier: MIT

# What a linked greet carries and needs, read from the program and its link
# map, with the Debian packages each part comes from. The packages' fields
# (Built-Using, and Depends for a cross build), the licences that go with the
# program and the release's SBOM are all written from what this finds.
#
#   cmake -DPROGRAM=build/greet -DMAP=build/greet.map -DOUTPUT=build/greet-runtimes.json
#         -DFORMAT=ELF|PE -DBINARY_DIR=build -DCXX=c++ [-DREADELF=readelf]
#         [-DOBJDUMP=objdump] [-DDPKG_QUERY=dpkg-query] -P packaging/Runtimes.cmake
#
# The build runs it after each link of greet (see Packaging.cmake). What it reads:
#   - the link map: every archive the link took a member from, and every
#     object file it loaded (start files), is built into greet (greet's own
#     objects, in the build tree, are not a runtime); the shared libraries
#     it loaded are where the needed ones are;
#   - the program: the shared libraries it needs (ELF DT_NEEDED, or the DLLs
#     a PE file imports), the symbol versions it needs of each, its program
#     interpreter and the kernel ABI its C library was built for;
#   - dpkg: the package that holds each archive and library, its version,
#     its source package and, for Debian's cross toolchains (whose sources are
#     cross-toolchain-base and gcc-N-cross), the upstream source it was built
#     from, which its own Built-Using names.
# Runtimes are grouped by upstream source (glibc, gcc-N, llvm-toolchain-N,
# mingw-w64): a "component", with the licence its runtime libraries are
# under. A library no package holds is the operating system's (Windows DLLs).
#
# The JSON it writes:
#   format, machine, interpreter, os_abi  from the program (os_abi, the
#                oldest kernel: its ABI note, else -DKERNEL=VERSION)
#   glibc        highest GLIBC_x.y needed from a shared C library, or ""
#   built_using  "src (= version), ..." of the archives linked in
#   depends      "pkg (>= version), ..." of the shared libraries needed, by
#                the shlibs of their packages, the C library's at glibc; one
#                relation for each package
#   license      the SPDX expression of greet as shipped: MIT and every
#                licence of what it carries built in, each once
#   vendor, distro   dpkg's vendor ("Debian") and the release ("debian-12")
#   components   [{name, source (the Debian source package it is built
#                  from), version (the source's), license, title, static,
#                  shared, copyright [paths], files [{file, link, package,
#                  package_version, architecture, source, source_version}]}],
#                  by name
#   system       needed libraries that no package holds
cmake_minimum_required(VERSION 3.20)

foreach(var PROGRAM MAP OUTPUT FORMAT BINARY_DIR CXX)
  if(NOT DEFINED ${var} OR "${${var}}" STREQUAL "")
    message(FATAL_ERROR "Runtimes.cmake: set -D${var}=...")
  endif()
endforeach()

# Licence (SPDX expression) and title of each component. The copyright file
# of each package, shipped beside the program, has every notice in full.
# MinGW-w64's licences are read from its package's copyright file instead
# (see dep5_licences below): its runtime is under many.
set(licence_musl "MIT")
set(title_musl "musl, the C library")
set(licence_glibc "LGPL-2.1-or-later")
set(title_glibc "the GNU C Library")
set(licence_gcc "GPL-3.0-or-later WITH GCC-exception-3.1")
set(title_gcc "GCC's runtime libraries (libstdc++, libgcc)")
set(licence_llvm "Apache-2.0 WITH LLVM-exception")
set(title_llvm "LLVM's C++ runtime (libc++, libc++abi)")
set(licence_mingw "")
set(title_mingw "the MinGW-w64 runtime (start-up code, libmingwex, import libraries)")
set(licence_winpthreads "")
# The parts of the MinGW-w64 source each runtime is built from, as its
# copyright file's Files patterns name them ("*" is the whole source).
set(dep5_parts_mingw "^(\\*|mingw-w64-crt/.*)$")
set(dep5_parts_winpthreads "^mingw-w64-libraries/winpthreads/([^t].*|\\*)$")

# The licences a DEP-5 copyright file states for the Files patterns that
# match PARTS, as an SPDX expression: each licence once, in the file's
# order; the names SPDX lists are given as SPDX does, others as
# LicenseRef-NAME.
function(dep5_licences file parts out)
  file(STRINGS "${file}" lines)
  set(licences "")
  set(patterns "")
  set(in_files OFF)
  foreach(line IN LISTS lines)
    if(line STREQUAL "")
      set(patterns "")
      set(in_files OFF)
    elseif(line MATCHES "^Files: *(.*)$")
      set(patterns "${CMAKE_MATCH_1}")
      set(in_files ON)
    elseif(in_files AND line MATCHES "^[ \t]+([^ \t].*)$" AND NOT line MATCHES ":")
      list(APPEND patterns "${CMAKE_MATCH_1}")
    elseif(line MATCHES "^License: *(.+)$")
      set(in_files OFF)
      set(names "${CMAKE_MATCH_1}")
      set(matched OFF)
      string(REPLACE " " ";" patterns "${patterns}")
      foreach(pattern IN LISTS patterns)
        if(pattern MATCHES "${parts}")
          set(matched ON)
        endif()
      endforeach()
      set(patterns "")
      if(matched)
        string(REPLACE " and " ";" names "${names}")
        list(APPEND licences ${names})
      endif()
    elseif(NOT line MATCHES "^[ \t]")
      set(in_files OFF)
    endif()
  endforeach()
  set(expression "")
  foreach(name IN LISTS licences)
    string(TOLOWER "${name}" lower)
    if(lower STREQUAL "expat")
      set(id MIT)
    elseif(lower MATCHES "^(zpl-2\\.1|isc|mit)$")
      string(TOUPPER "${name}" id)
    elseif(lower MATCHES "^bsd-([23])-clause$")
      set(id "BSD-${CMAKE_MATCH_1}-Clause")
    elseif(lower MATCHES "^(l?gpl)-([0-9.]+)\\+$")
      string(TOUPPER "${CMAKE_MATCH_1}" id)
      set(id "${id}-${CMAKE_MATCH_2}-or-later")
    else()
      string(REGEX REPLACE "[^A-Za-z0-9.-]" "-" id "${name}")
      set(id "LicenseRef-${id}")
    endif()
    list(APPEND expression "${id}")
  endforeach()
  list(REMOVE_DUPLICATES expression)
  list(JOIN expression " AND " expression)
  set(${out} "${expression}" PARENT_SCOPE)
endfunction()
set(title_winpthreads "winpthreads, MinGW-w64's POSIX threads library")

# The family of a runtime file, from its name and package source, and the
# upstream source package that family comes from.
function(runtime_family name source out_family out_upstream)
  if(source STREQUAL "musl")
    set(family musl)
    set(upstream "^musl$")
  elseif(source STREQUAL "mingw-w64")
    if(name MATCHES "^lib(win)?pthread\\.(a|dll\\.a)$")
      set(family winpthreads)
    else()
      set(family mingw)
    endif()
    set(upstream "^mingw-w64$")
  elseif(name MATCHES "^lib(stdc\\+\\+|supc\\+\\+|gcc|gcc_eh|gcc_s|ssp|ssp_nonshared|atomic|quadmath)[.]"
      # crti.o and crtn.o are the C library's, but GCC's own on some
      # processors (riscv64), where GCC's packages ship them.
      OR (name MATCHES "^crt[in]\\.o$" AND source MATCHES "^gcc-")
      OR name MATCHES "^lib(gcc_s_seh-1|stdc\\+\\+-6)\\.dll$"
      OR name MATCHES "^crt(begin|end)[ST]?\\.o$|^crtfastmath\\.o$")
    set(family gcc)
    set(upstream "^gcc-[0-9.]+$")
  elseif(name MATCHES "^lib(c\\+\\+|c\\+\\+abi|unwind)[.]")
    set(family llvm)
    set(upstream "^llvm-toolchain-[0-9.]+$")
  elseif(name MATCHES "^(lib(c|c_nonshared|m|mvec|pthread|dl|rt|resolv|util|anl|BrokenLocale)|ld-linux[^.]*|ld64|ld)[.]"
      OR name MATCHES "^([SrgM]|gr)?crt1\\.o$|^crt[in]\\.o$")
    set(family glibc)
    set(upstream "^glibc$")
  else()
    set(family "")
    set(upstream "")
  endif()
  set(${out_family} "${family}" PARENT_SCOPE)
  set(${out_upstream} "${upstream}" PARENT_SCOPE)
endfunction()

function(json_string out value)
  string(REPLACE "\\" "\\\\" value "${value}")
  string(REPLACE "\"" "\\\"" value "${value}")
  string(REPLACE "\n" "\\n" value "${value}")
  string(REPLACE "\t" "\\t" value "${value}")
  set(${out} "\"${value}\"" PARENT_SCOPE)
endfunction()

# --- What the program needs ------------------------------------------------
set(interpreter "")
set(os_abi "")
set(machine "")
set(needed "")
if(FORMAT STREQUAL "ELF")
  if(NOT READELF)
    message(FATAL_ERROR "Runtimes.cmake: an ELF program needs -DREADELF=...")
  endif()
  execute_process(COMMAND "${READELF}" -hlndW "${PROGRAM}" OUTPUT_VARIABLE elf
    RESULT_VARIABLE failed ERROR_VARIABLE error)
  if(NOT failed)
    execute_process(COMMAND "${READELF}" -VW "${PROGRAM}" OUTPUT_VARIABLE version_info
      RESULT_VARIABLE failed ERROR_VARIABLE error)
  endif()
  if(failed)
    message(FATAL_ERROR "Runtimes.cmake: ${READELF} cannot read ${PROGRAM}: ${error}")
  endif()
  if(elf MATCHES "\n +Machine: +([^\n]+)")
    string(STRIP "${CMAKE_MATCH_1}" machine)
  endif()
  if(elf MATCHES "\\[Requesting program interpreter: ([^]]+)\\]")
    set(interpreter "${CMAKE_MATCH_1}")
  endif()
  if(elf MATCHES "OS: ([A-Za-z]+), ABI: ([0-9.]+)")
    set(os_abi "${CMAKE_MATCH_1} ${CMAKE_MATCH_2}")
  elseif(KERNEL)
    # No ABI note (musl writes none): the oldest Linux the toolchain states.
    set(os_abi "Linux ${KERNEL}")
  endif()
  string(REGEX MATCHALL "\\(NEEDED\\)[^[\n]*\\[[^]\n]+\\]" entries "${elf}")
  foreach(entry IN LISTS entries)
    string(REGEX REPLACE ".*\\[([^]]+)\\]" "\\1" library "${entry}")
    list(APPEND needed "${library}")
  endforeach()
  # The version needs, the last part of readelf -V: "Version: 1  File:
  # libc.so.6  Cnt: 2", then a "Name: GLIBC_2.34  Flags: ..." line for each
  # version it needs of that file.
  string(FIND "${version_info}" "Version needs section" at)
  set(version_needs "")
  if(at GREATER_EQUAL 0)
    string(SUBSTRING "${version_info}" ${at} -1 version_needs)
  endif()
  string(REGEX MATCHALL "(File|Name): [^ \n]+" version_words "${version_needs}")
  set(file "")
  foreach(word IN LISTS version_words)
    if(word MATCHES "^File: (.+)$")
      set(file "${CMAKE_MATCH_1}")
    elseif(file AND word MATCHES "^Name: (.+)$")
      string(MAKE_C_IDENTIFIER "${file}" id)
      list(APPEND versions_${id} "${CMAKE_MATCH_1}")
    endif()
  endforeach()
elseif(FORMAT STREQUAL "PE")
  if(NOT OBJDUMP)
    message(FATAL_ERROR "Runtimes.cmake: a PE program needs -DOBJDUMP=...")
  endif()
  execute_process(COMMAND "${OBJDUMP}" -p "${PROGRAM}" OUTPUT_VARIABLE pe
    RESULT_VARIABLE failed ERROR_VARIABLE error)
  if(failed)
    message(FATAL_ERROR "Runtimes.cmake: ${OBJDUMP} cannot read ${PROGRAM}: ${error}")
  endif()
  if(pe MATCHES "file format ([^\n]+)")
    string(STRIP "${CMAKE_MATCH_1}" machine)
  endif()
  string(REGEX MATCHALL "DLL Name: [^\n]+" entries "${pe}")
  foreach(entry IN LISTS entries)
    string(REGEX REPLACE "^DLL Name: " "" library "${entry}")
    string(STRIP "${library}" library)
    list(APPEND needed "${library}")
  endforeach()
else()
  message(FATAL_ERROR "Runtimes.cmake: no reader for ${FORMAT} programs")
endif()
list(REMOVE_DUPLICATES needed)

# The highest version of the C library the program needs: GLIBC_2.34 and
# GLIBC_2.4 give 2.34.
set(glibc "")
foreach(library IN LISTS needed)
  string(MAKE_C_IDENTIFIER "${library}" id)
  foreach(version IN LISTS versions_${id})
    if(version MATCHES "^GLIBC_([0-9]+(\\.[0-9]+)*)$")
      if(glibc STREQUAL "" OR CMAKE_MATCH_1 VERSION_GREATER glibc)
        set(glibc "${CMAKE_MATCH_1}")
      endif()
    endif()
  endforeach()
endforeach()

# --- What the link took in -------------------------------------------------
# GNU ld and lld both name an archive member as ARCHIVE(MEMBER).
# An object file the link loaded (such as the C library's start files
# crt1.o, crti.o and crtn.o) is built in whole. The
# shared libraries it loaded are where the needed libraries were found.
set(archives "")
set(map_shared "")
if(EXISTS "${MAP}")
  file(READ "${MAP}" map)
  string(REGEX MATCHALL "[A-Za-z0-9_./+@-]+\\.a\\(" archives "${map}")
  list(TRANSFORM archives REPLACE "\\($" "")
  # GNU ld names a loaded object "LOAD /path/crti.o", lld "/path/crti.o:(.init)".
  string(REGEX MATCHALL "[ \t]/[A-Za-z0-9_./+@-]+\\.o(:\\(|\n)" objects "${map}")
  list(TRANSFORM objects REPLACE "^[ \t](.*)(:\\(|\n)$" "\\1")
  list(APPEND archives ${objects})
  list(REMOVE_DUPLICATES archives)
  string(REGEX MATCHALL "LOAD /[^\n]+\\.so(\\.[0-9]+)*\n" map_shared "${map}")
  list(TRANSFORM map_shared REPLACE "^LOAD (/[^\n]+)\n$" "\\1")
else()
  message(WARNING "Runtimes.cmake: no link map ${MAP}; the archives greet carries are unknown")
endif()
cmake_path(ABSOLUTE_PATH BINARY_DIR NORMALIZE)
set(runtime_files "")
foreach(archive IN LISTS archives)
  if(NOT IS_ABSOLUTE "${archive}")
    cmake_path(ABSOLUTE_PATH archive BASE_DIRECTORY "${BINARY_DIR}")
  endif()
  cmake_path(NORMAL_PATH archive)
  cmake_path(IS_PREFIX BINARY_DIR "${archive}" NORMALIZE in_build_tree)
  # greet's own code is not a runtime: its objects in the build tree, and
  # the libgreet_*.a runtimes/build-musl compiles from runtimes/ (MIT).
  get_filename_component(archive_name "${archive}" NAME)
  if(NOT in_build_tree AND NOT archive_name MATCHES "^libgreet_.*\\.a$")
    list(APPEND runtime_files "static|${archive}")
  endif()
endforeach()

# Each needed library where the link found it, else as the toolchain finds
# it: a cross compiler looks in its target's sysroot (but not always where
# its program interpreter is, such as mips64el's lib64/ld.so.1). One found
# by neither is the system's (Windows DLLs).
set(system "")
foreach(library IN LISTS needed)
  set(path "")
  foreach(loaded IN LISTS map_shared)
    get_filename_component(loaded_name "${loaded}" NAME)
    if(loaded_name STREQUAL library AND EXISTS "${loaded}")
      set(path "${loaded}")
      break()
    endif()
  endforeach()
  if(NOT path)
    execute_process(COMMAND "${CXX}" -print-file-name=${library}
      OUTPUT_VARIABLE path OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  endif()
  if(IS_ABSOLUTE "${path}" AND EXISTS "${path}")
    cmake_path(NORMAL_PATH path)
    list(APPEND runtime_files "shared|${path}")
    string(MAKE_C_IDENTIFIER "${path}" id)
    set(library_of_${id} "${library}")
  else()
    list(APPEND system "${library}")
  endif()
endforeach()

# --- The packages they come from -------------------------------------------
# dpkg knows a file by the path its package ships, which may be the path
# with ".." taken out, the one with its links resolved, or (on a merged /usr)
# the one under /lib rather than /usr/lib.
set(candidates "")
foreach(entry IN LISTS runtime_files)
  string(REGEX REPLACE "^[a-z]+\\|" "" file "${entry}")
  file(REAL_PATH "${file}" real)
  set(paths "${file}" "${real}")
  foreach(path IN ITEMS "${file}" "${real}")
    if(path MATCHES "^/usr(/lib.*)$")
      list(APPEND paths "${CMAKE_MATCH_1}")
    endif()
  endforeach()
  list(REMOVE_DUPLICATES paths)
  string(MAKE_C_IDENTIFIER "${file}" id)
  set(paths_${id} "${paths}")
  list(APPEND candidates ${paths})
endforeach()
list(REMOVE_DUPLICATES candidates)
set(vendor "")
set(distro "")
if(DPKG_QUERY AND candidates)
  # One query for all: dpkg-query prints "package[:arch]: path" for each it
  # knows, and fails if any is unknown.
  execute_process(COMMAND "${DPKG_QUERY}" -S ${candidates}
    OUTPUT_VARIABLE owners ERROR_QUIET)
  string(REPLACE "\n" ";" owners "${owners}")
  foreach(line IN LISTS owners)
    if(line MATCHES "^([^ ,]+)(, [^:]+)?: (/.*)$")
      string(MAKE_C_IDENTIFIER "${CMAKE_MATCH_3}" id)
      set(owner_${id} "${CMAKE_MATCH_1}")
    endif()
  endforeach()
endif()
find_program(DPKG_VENDOR dpkg-vendor)
if(DPKG_VENDOR)
  execute_process(COMMAND "${DPKG_VENDOR}" --query Vendor
    OUTPUT_VARIABLE vendor OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
endif()
if(EXISTS /etc/os-release)
  file(STRINGS /etc/os-release os_id REGEX "^ID=")
  file(STRINGS /etc/os-release os_version REGEX "^VERSION_ID=")
  string(REGEX REPLACE "^ID=\"?([^\"]*)\"?$" "\\1" os_id "${os_id}")
  string(REGEX REPLACE "^VERSION_ID=\"?([^\"]*)\"?$" "\\1" os_version "${os_version}")
  if(os_id AND os_version)
    set(distro "${os_id}-${os_version}")
  endif()
endif()

set(packages "")
foreach(entry IN LISTS runtime_files)
  string(REGEX REPLACE "^[a-z]+\\|" "" file "${entry}")
  string(MAKE_C_IDENTIFIER "${file}" id)
  set(package "")
  foreach(path IN LISTS paths_${id})
    string(MAKE_C_IDENTIFIER "${path}" path_id)
    if(DEFINED owner_${path_id})
      set(package "${owner_${path_id}}")
      break()
    endif()
  endforeach()
  # A file of a sysroot that runtimes/build-musl built (ROOT/usr/lib/FILE,
  # beside ROOT/runtimes.txt): its runtimes.txt says, per component, the
  # Debian package or source package it was made from.
  get_filename_component(root "${file}/../../.." ABSOLUTE)
  if(NOT package AND EXISTS "${root}/runtimes.txt")
    get_filename_component(name "${file}" NAME)
    if(name MATCHES "^libgcc(_eh)?\\.a$|^crt(begin|end)[ST]?\\.o$")
      # libgcc, and GCC's own start files where GNU ld links
      set(part libgcc)
    elseif(name MATCHES "^lib(c|m|pthread|dl|rt|resolv|util|xnet)\\.a$|crt[1in]?\\.o$")
      set(part musl)
    elseif(name MATCHES "^lib(c\\+\\+|c\\+\\+abi|unwind)\\.a$")
      string(REGEX REPLACE "\\.a$" "" part "${name}")
    else()
      message(FATAL_ERROR "Runtimes.cmake: ${root}/runtimes.txt says nothing of ${name}")
    endif()
    string(REPLACE "+" "\\+" part_re "${part}")
    file(STRINGS "${root}/runtimes.txt" lines REGEX "^${part_re} ")
    if(NOT lines MATCHES "^${part_re} ([^ ]+) ([^ ]+) ([^ ]+) \\((binary|source) package[^)]*\\)$")
      message(FATAL_ERROR "Runtimes.cmake: ${root}/runtimes.txt has no line for ${part}")
    endif()
    # "COMPONENT VERSION PACKAGE PACKAGE-VERSION (KIND package)"
    set(part_version "${CMAKE_MATCH_1}")
    set(from "${CMAKE_MATCH_2}")
    set(from_version "${CMAKE_MATCH_3}")
    set(kind "${CMAKE_MATCH_4}")
    if(kind STREQUAL "binary" AND part STREQUAL "libgcc")
      # Copied from an installed package: dpkg knows the rest.
      set(package "${from}")
      list(APPEND packages "${package}")
    elseif(kind STREQUAL "binary")
      # runtimes/build-musl builds musl and LLVM's runtimes from their
      # source packages; only libgcc is copied from a binary package.
      message(FATAL_ERROR "Runtimes.cmake: ${root}/runtimes.txt says ${part} is from the binary "
        "package ${from}: runtimes/build-musl builds it from its source package")
    else()
      # Built from a source package: what runtimes.txt says is all there is,
      # the Debian release it is taken from included where it is not this
      # machine's ("source package of debian-13").
      set(built_distro_${id} "")
      if(lines MATCHES "\\(source package of ([a-z]+-[0-9]+)")
        set(built_distro_${id} "${CMAKE_MATCH_1}")
      endif()
      set(built_source_${id} "${from}")
      set(built_version_${id} "${part_version}")
      set(built_package_${id} "")
      set(built_copyright_${id} "")
      file(GLOB licences "${root}/share/licenses/*")
      foreach(licence IN LISTS licences)
        get_filename_component(licence_name "${licence}" NAME)
        if((part STREQUAL "musl" AND licence_name MATCHES "^musl[.]")
            OR (part MATCHES "^lib(c\\+\\+|unwind)" AND licence_name MATCHES "^lib(cxx|unwind)"))
          list(APPEND built_copyright_${id} "${licence}")
        endif()
      endforeach()
    endif()
  endif()
  set(package_of_${id} "${package}")
  if(package)
    list(APPEND packages "${package}")
  elseif(NOT DEFINED built_source_${id} AND DPKG_QUERY)
    message(WARNING "Runtimes.cmake: dpkg knows no package holding ${file}")
  endif()
endforeach()
list(REMOVE_DUPLICATES packages)
if(packages)
  execute_process(COMMAND "${DPKG_QUERY}" -W
    "-f=\${binary:Package}\t\${Version}\t\${Architecture}\t\${source:Package}\t\${source:Version}\t\${Built-Using}\n"
    ${packages} OUTPUT_VARIABLE fields RESULT_VARIABLE failed ERROR_VARIABLE error)
  if(failed)
    message(FATAL_ERROR "Runtimes.cmake: dpkg-query -W ${packages}: ${error}")
  endif()
  string(REPLACE ";" "," fields "${fields}")
  string(REPLACE "\n" ";" fields "${fields}")
  foreach(line IN LISTS fields)
    string(REPLACE "\t" ";" line "${line}")
    list(LENGTH line n)
    if(n LESS 5)
      continue()
    endif()
    list(GET line 0 name)
    string(MAKE_C_IDENTIFIER "${name}" pid)
    list(GET line 1 pkg_version_${pid})
    list(GET line 2 pkg_arch_${pid})
    list(GET line 3 pkg_source_${pid})
    list(GET line 4 pkg_source_version_${pid})
    set(pkg_built_using_${pid} "")
    if(n GREATER 5)
      list(GET line 5 pkg_built_using_${pid})
    endif()
    # dpkg may name a package of the host's architecture without ":arch".
    string(REGEX REPLACE ":[a-z0-9-]+$" "" bare "${name}")
    string(MAKE_C_IDENTIFIER "${bare}" bid)
    foreach(field version arch source source_version built_using)
      if(NOT DEFINED pkg_${field}_${bid})
        set(pkg_${field}_${bid} "${pkg_${field}_${pid}}")
      endif()
    endforeach()
  endforeach()
endif()

# --- Components, Built-Using and Depends -----------------------------------
set(components "")
set(built_using "")
set(depends "")
foreach(entry IN LISTS runtime_files)
  string(REGEX MATCH "^[a-z]+" link "${entry}")
  string(REGEX REPLACE "^[a-z]+\\|" "" file "${entry}")
  string(MAKE_C_IDENTIFIER "${file}" id)
  get_filename_component(name "${file}" NAME)
  set(package "${package_of_${id}}")
  string(MAKE_C_IDENTIFIER "${package}" pid)
  set(source "${pkg_source_${pid}}")
  set(source_version "${pkg_source_version_${pid}}")
  if(DEFINED built_source_${id})
    # From runtimes/build-musl's record (above), not from dpkg.
    set(source "${built_source_${id}}")
    set(source_version "${built_version_${id}}")
    set(package "${built_package_${id}}")
    string(MAKE_C_IDENTIFIER "${package}" pid)
    set(pkg_source_${pid} "${source}")
    set(pkg_source_version_${pid} "${source_version}")
    set(pkg_version_${pid} "")
    set(pkg_arch_${pid} "")
  endif()
  runtime_family("${name}" "${source}" family upstream)
  # The upstream source: the package's own source, or for a cross toolchain
  # the one of its Built-Using entries that this family comes from.
  set(component "${source}")
  set(component_version "${source_version}")
  if(upstream AND NOT source MATCHES "${upstream}")
    string(REPLACE ", " ";" sources_built_from "${pkg_built_using_${pid}}")
    foreach(built_from IN LISTS sources_built_from)
      if(built_from MATCHES "^([^ ]+) \\(= ([^)]+)\\)$")
        set(from_source "${CMAKE_MATCH_1}")
        set(from_version "${CMAKE_MATCH_2}")
        if(from_source MATCHES "${upstream}")
          set(component "${from_source}")
          set(component_version "${from_version}")
          break()
        endif()
      endif()
    endforeach()
  endif()
  # The Debian source package the component is built from, and its name.
  set(component_source "${component}")
  if(family STREQUAL "winpthreads")
    set(component winpthreads)
  endif()
  if(component STREQUAL "")
    # No package: name it after the file, with nothing known about it.
    set(component "${name}")
  endif()
  string(MAKE_C_IDENTIFIER "${component}" cid)
  if(NOT component IN_LIST components)
    list(APPEND components "${component}")
    set(c_version_${cid} "${component_version}")
    set(c_source_${cid} "${component_source}")
    if(family AND DEFINED dep5_parts_${family})
      set(c_license_${cid} "")
      string(REGEX REPLACE ":[a-z0-9-]+$" "" bare_package "${package}")
      if(EXISTS "/usr/share/doc/${bare_package}/copyright")
        dep5_licences("/usr/share/doc/${bare_package}/copyright" "${dep5_parts_${family}}"
          c_license_${cid})
      endif()
      if(NOT c_license_${cid})
        set(c_license_${cid} NOASSERTION)
        message(WARNING "Runtimes.cmake: the copyright file of ${package} states no "
          "licence of ${name}")
      endif()
      set(c_title_${cid} "${title_${family}}")
    elseif(family)
      set(c_license_${cid} "${licence_${family}}")
      set(c_title_${cid} "${title_${family}}")
    else()
      set(c_license_${cid} NOASSERTION)
      set(c_title_${cid} "${name}")
      message(WARNING "Runtimes.cmake: greet carries or needs ${file}, of no runtime "
        "this script knows; add it to runtime_family()")
    endif()
    set(c_distro_${cid} "${distro}")
    if(DEFINED built_distro_${id} AND built_distro_${id})
      set(c_distro_${cid} "${built_distro_${id}}")
    endif()
    set(c_static_${cid} false)
    set(c_shared_${cid} false)
    set(c_copyright_${cid} "")
    set(c_files_${cid} "")
  endif()
  set(c_${link}_${cid} true)
  string(REGEX REPLACE ":[a-z0-9-]+$" "" bare_package "${package}")
  if(DEFINED built_source_${id})
    list(APPEND c_copyright_${cid} ${built_copyright_${id}})
    list(REMOVE_DUPLICATES c_copyright_${cid})
  elseif(bare_package AND EXISTS "/usr/share/doc/${bare_package}/copyright")
    list(APPEND c_copyright_${cid} "/usr/share/doc/${bare_package}/copyright")
    list(REMOVE_DUPLICATES c_copyright_${cid})
  endif()
  foreach(field file link package)
    json_string(j_${field} "${${field}}")
  endforeach()
  foreach(field version arch source source_version)
    json_string(j_${field} "${pkg_${field}_${pid}}")
  endforeach()
  list(APPEND c_files_${cid} "{\"file\": ${j_file}, \"link\": ${j_link}, \"package\": ${j_package}, \"package_version\": ${j_version}, \"architecture\": ${j_arch}, \"source\": ${j_source}, \"source_version\": ${j_source_version}}")

  # Built-Using names the sources whose licence asks that they be kept with
  # the program (Debian Policy 7.8: a licence or DFSG obligation, not the
  # tracking of rebuilds): glibc's libc.a, under the LGPL-2.1, linked in.
  # glibc's start files and libc_nonshared.a carry its exception that allows
  # linking them without condition, and GCC's runtime libraries the GCC
  # Runtime Library Exception; release/licences.py (SOURCES) ships the
  # source packages by the same rule.
  if(link STREQUAL "static" AND source AND family STREQUAL "glibc" AND name STREQUAL "libc.a")
    list(APPEND built_using "${source} (= ${source_version})")
  endif()
  if(link STREQUAL "shared" AND package)
    # The package's shlibs line for the library, "libc 6 libc6:armhf (>= 2.36)",
    # gives the package to depend on; the C library's version is the one the
    # program's symbols need.
    set(library "${library_of_${id}}")
    set(dependency "")
    if(library MATCHES "^(.+)\\.so\\.([0-9.]+)$")
      set(soname "${CMAKE_MATCH_1}")
      set(soversion "${CMAKE_MATCH_2}")
      execute_process(COMMAND "${DPKG_QUERY}" --control-path "${package}" shlibs
        OUTPUT_VARIABLE shlibs_file OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
      if(shlibs_file AND EXISTS "${shlibs_file}")
        file(STRINGS "${shlibs_file}" shlibs)
        foreach(line IN LISTS shlibs)
          string(REPLACE "+" "\\+" soname_re "${soname}")
          if(line MATCHES "^${soname_re} ${soversion} (.+)$")
            set(dependency "${CMAKE_MATCH_1}")
            break()
          endif()
        endforeach()
      endif()
    endif()
    if(NOT dependency)
      message(WARNING "Runtimes.cmake: ${package} says no dependency for ${library}")
    else()
      string(REGEX REPLACE ":[a-z0-9-]+" "" dependency "${dependency}")
      # Every library of the C library asks for its package at the version
      # the program's symbols need of the C library as a whole, whatever
      # the package's shlibs say of that one library (libm.so.6's may ask
      # for more than greet uses).
      if(family STREQUAL "glibc" AND glibc AND dependency MATCHES "^([^ ]+)")
        set(dependency "${CMAKE_MATCH_1} (>= ${glibc})")
      endif()
      list(APPEND depends "${dependency}")
    endif()
  endif()
endforeach()
list(REMOVE_DUPLICATES built_using)
list(SORT built_using)
list(JOIN built_using ", " built_using)
# One relation for each package: the highest version asked for.
set(depends_packages "")
foreach(dependency IN LISTS depends)
  if(dependency MATCHES "^([^ ]+)( \\(>= ([^)]+)\\))?$")
    set(dep_name "${CMAKE_MATCH_1}")
    set(dep_version "${CMAKE_MATCH_3}")
    string(MAKE_C_IDENTIFIER "${dep_name}" did)
    if(NOT dep_name IN_LIST depends_packages)
      list(APPEND depends_packages "${dep_name}")
      set(dep_version_${did} "${dep_version}")
    elseif(dep_version AND (NOT dep_version_${did} OR dep_version VERSION_GREATER dep_version_${did}))
      set(dep_version_${did} "${dep_version}")
    endif()
  else()
    message(FATAL_ERROR "Runtimes.cmake: cannot read the dependency '${dependency}'")
  endif()
endforeach()
set(depends "")
foreach(dep_name IN LISTS depends_packages)
  string(MAKE_C_IDENTIFIER "${dep_name}" did)
  if(dep_version_${did})
    list(APPEND depends "${dep_name} (>= ${dep_version_${did}})")
  else()
    list(APPEND depends "${dep_name}")
  endif()
endforeach()
list(SORT depends)
list(JOIN depends ", " depends)

# What greet as shipped is under: its own MIT licence and every licence of
# what it carries built in, each term once.
set(shipped_terms MIT)
foreach(component IN LISTS components)
  string(MAKE_C_IDENTIFIER "${component}" cid)
  if(c_static_${cid})
    string(REPLACE " AND " ";" terms "${c_license_${cid}}")
    list(APPEND shipped_terms ${terms})
  endif()
endforeach()
list(REMOVE_DUPLICATES shipped_terms)
list(JOIN shipped_terms " AND " license)

# --- The JSON document -----------------------------------------------------
list(SORT components)
set(component_json "")
foreach(component IN LISTS components)
  string(MAKE_C_IDENTIFIER "${component}" cid)
  json_string(j_name "${component}")
  json_string(j_version "${c_version_${cid}}")
  json_string(j_source "${c_source_${cid}}")
  json_string(j_license "${c_license_${cid}}")
  json_string(j_title "${c_title_${cid}}")
  json_string(j_distro "${c_distro_${cid}}")
  set(copyright "")
  foreach(path IN LISTS c_copyright_${cid})
    json_string(j_path "${path}")
    list(APPEND copyright "${j_path}")
  endforeach()
  list(JOIN copyright ", " copyright)
  list(SORT c_files_${cid})
  list(JOIN c_files_${cid} ",\n        " files)
  list(APPEND component_json "    {\"name\": ${j_name}, \"source\": ${j_source}, \"version\": ${j_version},\n     \"license\": ${j_license},\n     \"title\": ${j_title}, \"distro\": ${j_distro},\n     \"static\": ${c_static_${cid}}, \"shared\": ${c_shared_${cid}}, \"copyright\": [${copyright}],\n     \"files\": [\n        ${files}]}")
endforeach()
list(JOIN component_json ",\n" component_json)
set(system_json "")
foreach(library IN LISTS system)
  json_string(j "${library}")
  list(APPEND system_json "${j}")
endforeach()
list(JOIN system_json ", " system_json)
foreach(var FORMAT machine interpreter os_abi glibc built_using depends vendor distro license)
  json_string(j_${var} "${${var}}")
endforeach()
file(WRITE "${OUTPUT}.tmp" "{
  \"format\": ${j_FORMAT},
  \"machine\": ${j_machine},
  \"interpreter\": ${j_interpreter},
  \"os_abi\": ${j_os_abi},
  \"glibc\": ${j_glibc},
  \"built_using\": ${j_built_using},
  \"depends\": ${j_depends},
  \"license\": ${j_license},
  \"vendor\": ${j_vendor},
  \"distro\": ${j_distro},
  \"components\": [
${component_json}
  ],
  \"system\": [${system_json}]
}
")
file(RENAME "${OUTPUT}.tmp" "${OUTPUT}")
