# SPDX-FileCopyrightText: 2026 the greet authors
#
# SPDX-License-Identifier: MIT

# Run by cpack in its installation step (CPACK_INSTALL_SCRIPTS, set in
# CPackOptions.cmake): files that belong in the Debian package only.
# file(INSTALL) puts DESTDIR, the staging directory, in front of the path.
if(CPACK_GENERATOR STREQUAL "DEB" AND CPACK_GREET_LINTIAN_OVERRIDES)
  file(INSTALL "${CPACK_GREET_LINTIAN_OVERRIDES}"
    DESTINATION "${CPACK_PACKAGING_INSTALL_PREFIX}/share/lintian/overrides"
    RENAME greet PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
endif()
