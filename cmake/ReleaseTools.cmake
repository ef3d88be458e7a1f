# SPDX-FileCopyrightText: 2026 the greet authors
#
# SPDX-License-Identifier: MIT

# Every tool the release needs, checked when the release is configured, so
# that a missing one stops it before any target is built: the host's tools
# (packaging, RPM, Debian, git, Python), and for each line of
# cmake/targets.txt its compiler and runtimes, and the emulator its configure
# runs checks under (qemu for a GNU/Linux cross target, whose link kind is
# decided by running a static PIE; Wine for Windows). A missing tool fails
# configure with the Debian packages that provide them all.
#
# Sets GREET_RELEASE_<tool> (the path of each host tool, with the tool's
# name made a C identifier, e.g. GREET_RELEASE_dpkg_parsechangelog) and
# GREET_PYTHON (Debian's python3).

include_guard(GLOBAL)

set(greet_release_missing_tools "")
set(greet_release_missing_packages "")
set(greet_release_foreign_architectures "")
macro(greet_release_missing what package)
  list(APPEND greet_release_missing_tools "${what}")
  list(APPEND greet_release_missing_packages "${package}")
endmacro()

# The host's tools, each with the Debian package that has it.
set(greet_release_tools
  bash:bash git:git tar:tar gzip:gzip sha256sum:coreutils
  dpkg-parsechangelog:dpkg-dev dpkg-shlibdeps:dpkg-dev dpkg-query:dpkg dpkg-deb:dpkg
  lintian:lintian rpmbuild:rpm rpmlint:rpmlint rpm2cpio:rpm2cpio cpio:cpio
  readelf:binutils objdump:binutils gpg:gnupg rpmsign:rpm rpmkeys:rpm
  createrepo_c:createrepo-c dpkg-scanpackages:dpkg-dev)
foreach(entry IN LISTS greet_release_tools)
  string(REPLACE ":" ";" entry "${entry}")
  list(GET entry 0 tool)
  list(GET entry 1 package)
  string(MAKE_C_IDENTIFIER "GREET_RELEASE_${tool}" var)
  find_program(${var} ${tool})
  if(NOT ${var})
    greet_release_missing("${tool}" ${package})
  endif()
endforeach()
# The release's scripts are run with Debian's Python, whatever else is on PATH.
find_program(GREET_PYTHON NAMES python3 HINTS /usr/bin NO_CACHE)
if(NOT GREET_PYTHON)
  greet_release_missing(python3 python3)
endif()
# ...and its reader of Debian's machine-readable copyright files.
if(NOT EXISTS /usr/lib/python3/dist-packages/debian/copyright.py)
  greet_release_missing("python3's debian.copyright" python3-debian)
endif()

# From Debian 13 on the static qemu user-mode emulators are in qemu-user
# (qemu-user-static only depends on it, and registers them with binfmt_misc).
set(greet_qemu_package qemu-user)
file(STRINGS /etc/debian_version greet_debian_version LIMIT_COUNT 1)
if(greet_debian_version MATCHES "^([0-9]+)" AND CMAKE_MATCH_1 LESS 13)
  set(greet_qemu_package qemu-user-static)
endif()

# A static runtime archive the compiler finds: `-print-file-name` gives its
# path, or the bare name back when it has none.
function(greet_release_archive_found compiler archive out)
  execute_process(COMMAND "${compiler}" -print-file-name=${archive}
    OUTPUT_VARIABLE path OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET RESULT_VARIABLE status)
  if(status EQUAL 0 AND IS_ABSOLUTE "${path}" AND EXISTS "${path}")
    set(${out} ON PARENT_SCOPE)
  else()
    set(${out} OFF PARENT_SCOPE)
  endif()
endfunction()

# The compiler's major version, for the names of its runtime packages.
function(greet_release_compiler_major compiler out)
  execute_process(COMMAND "${compiler}" -dumpversion
    OUTPUT_VARIABLE version OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  string(REGEX MATCH "^[0-9]+" major "${version}")
  set(${out} "${major}" PARENT_SCOPE)
endfunction()

file(STRINGS "${PROJECT_SOURCE_DIR}/cmake/targets.txt" greet_release_lines REGEX "^[^#]")
foreach(line IN LISTS greet_release_lines)
  string(REGEX REPLACE "[ \t]+" ";" fields "${line}")
  list(LENGTH fields count)
  if(count LESS 6)
    message(FATAL_ERROR "release: cmake/targets.txt: '${line}' is not a whole line of the table")
  endif()
  list(GET fields 0 preset)
  list(GET fields 1 arch)
  list(GET fields 2 triple)
  list(GET fields 4 qemu)
  list(GET fields 5 toolchain)
  string(MAKE_C_IDENTIFIER "${preset}" id)

  if(toolchain STREQUAL "-")
    # The host's own compiler, already found by project().
    set(cxx "${CMAKE_CXX_COMPILER}")
    greet_release_compiler_major("${cxx}" major)
    greet_release_archive_found("${cxx}" libc.a libc)
    greet_release_archive_found("${cxx}" libstdc++.a libstdcxx)
    if(NOT libc)
      greet_release_missing("${preset}: libc.a" libc6-dev)
    endif()
    if(NOT libstdcxx)
      greet_release_missing("${preset}: libstdc++.a" libstdc++-${major}-dev)
    endif()
  elseif(toolchain STREQUAL "linux-gnu-cross")
    find_program(GREET_RELEASE_CXX_${id} ${triple}-g++ NO_CACHE)
    set(major "")
    if(NOT GREET_RELEASE_CXX_${id})
      greet_release_missing("${preset}: ${triple}-g++" g++-${triple})
    else()
      greet_release_compiler_major("${GREET_RELEASE_CXX_${id}}" major)
    endif()
    set(cross_libc_installed ON)
    if(NOT EXISTS /usr/${triple}/lib/libc.a)
      set(cross_libc_installed OFF)
      greet_release_missing("${preset}: /usr/${triple}/lib/libc.a" libc6-dev-${arch}-cross)
    endif()
    if(major)
      greet_release_archive_found("${GREET_RELEASE_CXX_${id}}" libstdc++.a libstdcxx)
    else()
      # Without the compiler, its runtime is the one of the host's GCC version.
      greet_release_compiler_major("${CMAKE_CXX_COMPILER}" major)
      set(libstdcxx OFF)
    endif()
    if(NOT libstdcxx)
      greet_release_missing("${preset}: libstdc++.a" libstdc++-${major}-dev-${arch}-cross)
    endif()
    # Where the cross C library links a static PIE, release/build-target
    # links against Debian's own C library of the architecture instead
    # (GREET_MULTIARCH_LIBC), installed beside the host's. Whether it does is
    # known from its rcrt1.o once it is installed; before that, from the
    # architectures whose glibc Debian builds with static-PIE support, so
    # that one install line holds everything. The second configure checks
    # rcrt1.o itself, and asks for the multiarch C library if this was wrong.
    if(cross_libc_installed)
      set(static_pie OFF)
      if(EXISTS /usr/${triple}/lib/rcrt1.o)
        set(static_pie ON)
      endif()
    else()
      set(static_pie_architectures amd64 arm64 i386)
      if(greet_debian_version MATCHES "^([0-9]+)" AND CMAKE_MATCH_1 GREATER_EQUAL 13)
        list(APPEND static_pie_architectures riscv64 s390x)
      endif()
      if(arch IN_LIST static_pie_architectures)
        set(static_pie ON)
      else()
        set(static_pie OFF)
      endif()
    endif()
    if(static_pie)
      execute_process(COMMAND dpkg-architecture -a ${arch} -qDEB_HOST_MULTIARCH
        OUTPUT_VARIABLE multiarch OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
      if(NOT multiarch OR NOT EXISTS /usr/lib/${multiarch}/libc.a)
        # At the host's version, which Multi-Arch: same asks for anyway:
        # apt would otherwise upgrade the host's C library along with it.
        # libc6 is named at that version too: where the archive has a newer
        # one (a security update), apt would take that as libc6-dev's
        # dependency and refuse the pair.
        execute_process(COMMAND dpkg-query -W -f=\${Version} libc-bin
          OUTPUT_VARIABLE libc_version ERROR_QUIET)
        if(libc_version)
          set(libc_version "=${libc_version}")
        endif()
        greet_release_missing("${preset}: /usr/lib/${multiarch}/libc.a"
          libc6:${arch}${libc_version})
        greet_release_missing("${preset}: /usr/lib/${multiarch}/libc.a"
          libc6-dev:${arch}${libc_version})
        list(APPEND greet_release_foreign_architectures ${arch})
      endif()
    endif()
    # The same names the toolchain file looks for.
    find_program(GREET_RELEASE_QEMU_${id} NAMES qemu-${qemu}-static qemu-${qemu} NO_CACHE)
    if(NOT GREET_RELEASE_QEMU_${id})
      greet_release_missing("${preset}: qemu-${qemu}-static" ${greet_qemu_package})
    endif()
  elseif(toolchain STREQUAL "linux-musl-cross")
    # runtimes/build-musl's tools (it names the rest, and the deb-src lines,
    # itself); GCC of the architecture for libgcc.a and the kernel's
    # headers; and for release/check-syscalls.py the table of syscalls(2)
    # and, natively, strace (under qemu, qemu's own record).
    foreach(entry clang:clang clang++:clang ld.lld:lld llvm-ar:llvm ninja:ninja-build
        filterdiff:patchutils xz:xz-utils dpkg-source:dpkg-dev)
      string(REPLACE ":" ";" entry "${entry}")
      list(GET entry 0 tool)
      list(GET entry 1 package)
      string(MAKE_C_IDENTIFIER "GREET_RELEASE_${tool}" var)
      find_program(${var} ${tool} NO_CACHE)
      if(NOT ${var})
        greet_release_missing("${preset}: ${tool}" ${package})
      endif()
    endforeach()
    set(gnu_triple "")
    foreach(other IN LISTS greet_release_lines)
      string(REGEX REPLACE "[ \t]+" ";" other "${other}")
      list(GET other 1 other_arch)
      list(GET other 2 other_triple)
      if(other_arch STREQUAL arch AND other_triple MATCHES "-linux-gnu" AND NOT gnu_triple)
        set(gnu_triple "${other_triple}")
      endif()
    endforeach()
    execute_process(COMMAND dpkg --print-architecture OUTPUT_VARIABLE host_arch
      OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
    if(arch STREQUAL host_arch)
      find_program(GREET_RELEASE_GCC_${id} gcc NO_CACHE)
      set(gcc_package gcc)
    else()
      find_program(GREET_RELEASE_GCC_${id} ${gnu_triple}-gcc NO_CACHE)
      set(gcc_package gcc-${gnu_triple})
    endif()
    if(NOT GREET_RELEASE_GCC_${id})
      greet_release_missing("${preset}: the GCC of ${arch}" ${gcc_package})
    endif()
    if(NOT EXISTS /usr/share/man/man2/syscalls.2.gz)
      greet_release_missing("${preset}: syscalls(2)" manpages-dev)
    endif()
    if(qemu STREQUAL "-")
      find_program(GREET_RELEASE_STRACE strace NO_CACHE)
      if(NOT GREET_RELEASE_STRACE)
        greet_release_missing("${preset}: strace" strace)
      endif()
    else()
      find_program(GREET_RELEASE_QEMU_${id} NAMES qemu-${qemu}-static qemu-${qemu} NO_CACHE)
      if(NOT GREET_RELEASE_QEMU_${id})
        greet_release_missing("${preset}: qemu-${qemu}-static" ${greet_qemu_package})
      endif()
    endif()
  elseif(toolchain STREQUAL "x86_64-w64-mingw32")
    find_program(GREET_RELEASE_CXX_${id} ${triple}-g++-posix NO_CACHE)
    if(NOT GREET_RELEASE_CXX_${id})
      greet_release_missing("${preset}: ${triple}-g++-posix" g++-mingw-w64-x86-64-posix)
    endif()
    # The same places the toolchain file looks in.
    find_program(GREET_RELEASE_WINE NAMES wine64 wine
      PATHS /usr/lib/wine /usr/lib64/wine /opt/wine-stable/bin NO_CACHE)
    if(NOT GREET_RELEASE_WINE)
      greet_release_missing("${preset}: wine64" wine64)
    endif()
  elseif(toolchain STREQUAL "wasm32-wasi")
    # What the toolchain file needs (it names the same packages), and Node,
    # which runs the module before it is released.
    foreach(pair IN ITEMS "/usr/bin/clang++-14=clang-14" "/usr/lib/wasm32-wasi/libc.a=wasi-libc"
        "/usr/lib/wasm32-wasi/libc++.a=libc++-14-dev-wasm32"
        "/usr/lib/wasm32-wasi/libc++abi.a=libc++abi-14-dev-wasm32"
        "/usr/lib/llvm-14/lib/clang/14.0.6/lib/wasi/libclang_rt.builtins-wasm32.a=libclang-rt-14-dev-wasm32")
      string(REPLACE "=" ";" pair "${pair}")
      list(GET pair 0 file)
      list(GET pair 1 package)
      if(NOT EXISTS "${file}")
        greet_release_missing("${preset}: ${file}" ${package})
      endif()
    endforeach()
    find_program(GREET_RELEASE_NODE node NO_CACHE)
    if(NOT GREET_RELEASE_NODE)
      greet_release_missing("${preset}: node" nodejs)
    endif()
  else()
    message(FATAL_ERROR "release: cmake/targets.txt: ${preset} names the toolchain ${toolchain}, "
      "whose tools this check does not know; add them to cmake/ReleaseTools.cmake")
  endif()
endforeach()

if(greet_release_missing_tools)
  list(REMOVE_DUPLICATES greet_release_missing_tools)
  list(REMOVE_DUPLICATES greet_release_missing_packages)
  list(JOIN greet_release_missing_tools ", " tools)
  list(JOIN greet_release_missing_packages " " packages)
  # A package of another architecture needs that architecture added first,
  # and the version of the host's C library (Multi-Arch: same).
  set(add "")
  foreach(arch IN LISTS greet_release_foreign_architectures)
    string(APPEND add "dpkg --add-architecture ${arch} && ")
  endforeach()
  if(add)
    string(APPEND add "apt-get update && ")
  endif()
  message(FATAL_ERROR "release: missing ${tools}; nothing has been built. On Debian: "
    "${add}apt-get install ${packages}")
endif()
