# SPDX-FileCopyrightText: 2026 the greet authors
#
# SPDX-License-Identifier: MIT

# Run by cpack in its installation step (CPACK_INSTALL_SCRIPTS, set in
# CPackOptions.cmake): files that belong in the Debian package only.
# file(INSTALL) puts DESTDIR, the staging directory, in front of the path.
if(CPACK_GENERATOR STREQUAL "DEB" AND CPACK_GREET_LINTIAN_OVERRIDES)
  # The overrides that apply to this package, in one file for lintian.
  set(overrides "")
  foreach(file IN LISTS CPACK_GREET_LINTIAN_OVERRIDES)
    file(READ "${file}" text)
    if(overrides)
      # Each file's licence header once, at the top.
      string(REGEX REPLACE "^# SPDX-FileCopyrightText:[^\n]*\n#\n# SPDX-License-Identifier:[^\n]*\n" "" text "${text}")
    endif()
    string(APPEND overrides "${text}")
  endforeach()
  set(joined "${CPACK_TOPLEVEL_DIRECTORY}/lintian-overrides/greet")
  file(WRITE "${joined}" "${overrides}")
  file(INSTALL "${joined}"
    DESTINATION "${CPACK_PACKAGING_INSTALL_PREFIX}/share/lintian/overrides"
    PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
endif()
