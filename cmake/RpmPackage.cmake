# SPDX-FileCopyrightText: 2026 the greet authors
#
# SPDX-License-Identifier: MIT

# The RPM package, for GNU/Linux targets on processors that RPM-based
# distributions build for (x86-64, arm64, i686, ppc64le, s390x, riscv64 and
# armv7hl):
#
#   cpack -G RPM --config build/CPackConfig.cmake     (rpmbuild: Debian's rpm)
#
# It holds the files the .deb holds, under /usr, and the licences as %license
# files in /usr/share/licenses/greet: greet's LICENSE and, for each runtime
# greet carries built in, the copyright file of the Debian package it comes
# from (CPackOptions.cmake.in reads them from greet-runtimes.json, and
# packaging/InstallRpmExtras.cmake installs them). Its %changelog is the
# changelog's. RPM's own steps after the install, which would strip and
# compress the files again, are left out; file times and the build time are
# SOURCE_DATE_EPOCH's and the build host is named "reproducible", so the
# same build tree always gives the same package. Rpmlint's findings that are
# left, and why, are in packaging/rpmlintrc.
#
#   greet_rpm_arch   RPM's name for the target's processor, or "" (no RPM)

include_guard(GLOBAL)

set(greet_rpm_arch "")
if(CMAKE_SYSTEM_NAME STREQUAL "Linux")
  # Clang builds for the target it is given (a musl toolchain file's), GCC
  # for the one it was built for.
  set(greet_target_machine "${CMAKE_CXX_COMPILER_TARGET}")
  if(NOT greet_target_machine)
    execute_process(COMMAND ${CMAKE_CXX_COMPILER} -dumpmachine
      OUTPUT_VARIABLE greet_target_machine OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  endif()
  # GNU triple -> RPM architecture, as rpm's own rpmrc names them, for the
  # processors that RPM-based distributions build for.
  foreach(pair IN ITEMS
      "^x86_64-=x86_64" "^aarch64-=aarch64" "^i[3-6]86-=i686" "^powerpc64le-=ppc64le"
      "^s390x-=s390x" "^riscv64-=riscv64" "^arm.*-(gnu|musl)eabihf$=armv7hl")
    string(REPLACE "=" ";" pair "${pair}")
    list(GET pair 0 pattern)
    list(GET pair 1 arch)
    if(greet_target_machine MATCHES "${pattern}")
      set(greet_rpm_arch "${arch}")
      break()
    endif()
  endforeach()
endif()
if(NOT greet_rpm_arch)
  return()
endif()

set(CPACK_RPM_PACKAGE_ARCHITECTURE "${greet_rpm_arch}")
set(CPACK_RPM_PACKAGE_RELEASE 1)
set(CPACK_RPM_FILE_NAME RPM-DEFAULT)
# The licence of what the program carries is known only once it is linked:
# CPackOptions.cmake.in sets License from greet-runtimes.json.
set(CPACK_RPM_PACKAGE_LICENSE MIT)
# Installed where the distribution puts programs, never elsewhere.
set(CPACK_RPM_PACKAGE_RELOCATABLE OFF)
set(CPACK_PACKAGE_RELOCATABLE OFF)
set(CPACK_RPM_PACKAGE_GROUP "Applications/Text")
# RPM's summaries start with a capital, Debian's do not.
string(SUBSTRING "${CPACK_PACKAGE_DESCRIPTION_SUMMARY}" 0 1 greet_rpm_initial)
string(SUBSTRING "${CPACK_PACKAGE_DESCRIPTION_SUMMARY}" 1 -1 greet_rpm_rest)
string(TOUPPER "${greet_rpm_initial}" greet_rpm_initial)
set(CPACK_RPM_PACKAGE_SUMMARY "${greet_rpm_initial}${greet_rpm_rest}")
set(CPACK_RPM_COMPRESSION_TYPE xz)
set(CPACK_RPM_PACKAGE_AUTOREQPROV ON)
# The directories of the file system are the system's, not greet's.
set(CPACK_RPM_EXCLUDE_FROM_AUTO_FILELIST_ADDITION
  /usr/share/man /usr/share/man/man1 /usr/share/licenses)
string(JOIN "\n" CPACK_RPM_SPEC_MORE_DEFINE
  "%define packager ${CPACK_PACKAGE_CONTACT}"
  "%define _buildhost reproducible"
  "%define use_source_date_epoch_as_buildtime 1"
  "%define clamp_mtime_to_source_date_epoch 1"
  "%define __os_install_post %{nil}"
  "%define _build_id_links none")

# The changelog, in RPM's form:
#   * Sun Dec 20 2026 NAME <ADDRESS> - 1.2.0-1
#   - the entry's first item
#     its continuation
file(READ "${PROJECT_SOURCE_DIR}/changelog" greet_debian_changelog)
# Characters CMake lists treat specially are kept out of the list's way.
string(REPLACE ";" "<semicolon>" greet_debian_changelog "${greet_debian_changelog}")
string(REPLACE "[" "<open>" greet_debian_changelog "${greet_debian_changelog}")
string(REPLACE "]" "<close>" greet_debian_changelog "${greet_debian_changelog}")
string(REPLACE "\n" ";" greet_debian_changelog "${greet_debian_changelog}")
set(greet_rpm_changelog "")
set(greet_rpm_entry "")
set(greet_rpm_entry_version "")
foreach(line IN LISTS greet_debian_changelog)
  if(line MATCHES "^greet \\(([^)]+)\\)")
    set(greet_rpm_entry_version "${CMAKE_MATCH_1}")
    set(greet_rpm_entry "")
  elseif(line MATCHES "^  \\* (.*)$")
    string(APPEND greet_rpm_entry "- ${CMAKE_MATCH_1}\n")
  elseif(line MATCHES "^    (.*)$")
    string(APPEND greet_rpm_entry "  ${CMAKE_MATCH_1}\n")
  elseif(line MATCHES "^ -- (.*>)  ([A-Z][a-z][a-z]), ([0-9]+) ([A-Z][a-z][a-z]) ([0-9]+) ")
    string(APPEND greet_rpm_changelog
      "* ${CMAKE_MATCH_2} ${CMAKE_MATCH_4} ${CMAKE_MATCH_3} ${CMAKE_MATCH_5} ${CMAKE_MATCH_1}"
      " - ${greet_rpm_entry_version}-${CPACK_RPM_PACKAGE_RELEASE}\n${greet_rpm_entry}\n")
  endif()
endforeach()
string(REPLACE "<semicolon>" ";" greet_rpm_changelog "${greet_rpm_changelog}")
string(REPLACE "<open>" "[" greet_rpm_changelog "${greet_rpm_changelog}")
string(REPLACE "<close>" "]" greet_rpm_changelog "${greet_rpm_changelog}")
string(STRIP "${greet_rpm_changelog}" greet_rpm_changelog)
file(WRITE "${PROJECT_BINARY_DIR}/rpm-changelog" "${greet_rpm_changelog}\n")
set(CPACK_RPM_CHANGELOG_FILE "${PROJECT_BINARY_DIR}/rpm-changelog")
foreach(var debian_changelog rpm_changelog rpm_entry rpm_entry_version target_machine
    rpm_initial rpm_rest)
  unset(greet_${var})
endforeach()
