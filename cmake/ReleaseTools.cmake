# SPDX-FileCopyrightText: 2026 the greet authors
#
# SPDX-License-Identifier: MIT

# Every tool the release needs, checked when the release is configured, so
# that a missing one stops it before any target is built: the host's tools
# (packaging, RPM, Debian, git, Python), and for each target of
# cmake/TargetsTable.cmake that is released (musl, Windows, wasm32-wasi) its
# compiler and runtimes, and what runs its program (qemu, Wine, Node). A missing tool fails
# configure with the Debian packages that provide them all.
#
# Sets GREET_RELEASE_<tool> (the path of each host tool, with the tool's
# name made a C identifier, e.g. GREET_RELEASE_dpkg_parsechangelog) and
# GREET_PYTHON (Debian's python3).

include_guard(GLOBAL)

set(greet_release_missing_tools "")
set(greet_release_missing_packages "")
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

include("${PROJECT_SOURCE_DIR}/cmake/TargetsTable.cmake")
foreach(id IN LISTS GREET_TARGETS)
  set(preset "${GREET_TARGET_${id}_PRESET}")
  set(arch "${GREET_TARGET_${id}_DEB_ARCH}")
  set(triple "${GREET_TARGET_${id}_TRIPLE}")
  set(qemu "${GREET_TARGET_${id}_QEMU}")
  set(toolchain "${GREET_TARGET_${id}_TOOLCHAIN}")

  if(toolchain STREQUAL "-" OR toolchain STREQUAL "linux-gnu-cross")
    # The glibc targets are built and tested by their presets, not
    # released: the release needs nothing of theirs.
    continue()
  endif()
  if(toolchain STREQUAL "linux-musl-cross")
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
    foreach(other IN LISTS GREET_TARGETS)
      set(other_arch "${GREET_TARGET_${other}_DEB_ARCH}")
      set(other_triple "${GREET_TARGET_${other}_TRIPLE}")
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
    message(FATAL_ERROR "release: the targets table: ${preset} names the toolchain ${toolchain}, "
      "whose tools this check does not know; add them to cmake/ReleaseTools.cmake")
  endif()
endforeach()

if(greet_release_missing_tools)
  list(REMOVE_DUPLICATES greet_release_missing_tools)
  list(REMOVE_DUPLICATES greet_release_missing_packages)
  list(JOIN greet_release_missing_tools ", " tools)
  list(JOIN greet_release_missing_packages " " packages)
  message(FATAL_ERROR "release: missing ${tools}; nothing has been built. On Debian: "
    "apt-get install ${packages}")
endif()
