# SPDX-FileCopyrightText: 2026 the greet authors
#
# SPDX-License-Identifier: MIT

# The release: every target of the targets table built, packaged and checked,
# and the source release, with checksums and a signature, in one command:
#
#   cmake --workflow --preset release     (build tree build-release, files in
#                                          build-release/dist)
#
# Configured with GREET_RELEASE=ON, the project builds no greet of its own:
# the release target runs release/make_release.py, which makes the source
# tarball of HEAD and then builds each target in a tree of its own, from that
# tarball (see release/greet_release/ for the steps and files). Configure
# checks that every target's tools are there (cmake/ReleaseTools.cmake) and
# that the changelog names this version.
#
#   GREET_SIGNING_KEY   the gpg key that signs the release (else the
#                       environment's GREET_SIGNING_KEY when the release runs)
#   GREET_SOURCE_URL    the URL where greet's source is published, for the
#                       container image's org.opencontainers.image.source
#                       (else the environment's GREET_SOURCE_URL when the
#                       release runs; unset, the image names no source)

include_guard(GLOBAL)
include(Changelog)

if(NOT greet_changelog_version STREQUAL PROJECT_VERSION)
  message(FATAL_ERROR "release: the changelog's newest entry is ${greet_changelog_version}, "
    "the project is ${PROJECT_VERSION}: add the release's entry to the changelog")
endif()

# Every tool of every target, before anything is built: GREET_RELEASE_<tool>
# and GREET_PYTHON.
include(ReleaseTools)

# Debian's changelog reader and this project's must agree on the date.
execute_process(COMMAND "${GREET_RELEASE_dpkg_parsechangelog}" -l "${PROJECT_SOURCE_DIR}/changelog"
  -S Timestamp OUTPUT_VARIABLE greet_dpkg_epoch OUTPUT_STRIP_TRAILING_WHITESPACE
  COMMAND_ERROR_IS_FATAL ANY)
if(NOT greet_dpkg_epoch STREQUAL greet_release_epoch)
  message(FATAL_ERROR "release: dpkg-parsechangelog dates the release ${greet_dpkg_epoch}, "
    "cmake/Changelog.cmake ${greet_release_epoch}")
endif()

execute_process(COMMAND git -C "${PROJECT_SOURCE_DIR}" rev-parse --show-toplevel
  RESULT_VARIABLE greet_not_git OUTPUT_QUIET ERROR_QUIET)
if(greet_not_git)
  message(FATAL_ERROR "release: ${PROJECT_SOURCE_DIR} is not a git checkout; the release "
    "is made of the committed sources")
endif()

set(GREET_SIGNING_KEY "" CACHE STRING "gpg key that signs the release")
set(greet_release_env "GREET_PYTHON=${GREET_PYTHON}")
if(GREET_SIGNING_KEY)
  list(APPEND greet_release_env "GREET_SIGNING_KEY=${GREET_SIGNING_KEY}")
endif()
set(GREET_SOURCE_URL "" CACHE STRING "URL where greet's source is published (the image's source)")
if(GREET_SOURCE_URL)
  list(APPEND greet_release_env "GREET_SOURCE_URL=${GREET_SOURCE_URL}")
endif()

include("${PROJECT_SOURCE_DIR}/cmake/TargetsTable.cmake")
list(LENGTH GREET_TARGETS greet_release_count)
message(STATUS "greet: release ${PROJECT_VERSION} of ${greet_release_date}, "
  "${greet_release_count} targets, into ${PROJECT_BINARY_DIR}/dist")

add_custom_target(release
  COMMAND "${CMAKE_COMMAND}" -E env ${greet_release_env}
    "${GREET_PYTHON}" -B "${PROJECT_SOURCE_DIR}/release/make_release.py" "${PROJECT_BINARY_DIR}"
  USES_TERMINAL VERBATIM
  COMMENT "Making the release of greet ${PROJECT_VERSION}")
