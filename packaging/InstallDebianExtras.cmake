# Run by cpack in its installation step (CPACK_INSTALL_SCRIPTS, set in
# CPackOptions.cmake): files that belong in the Debian package only.
# file(INSTALL) puts DESTDIR, the staging directory, in front of the path.
if(CPACK_GENERATOR STREQUAL "DEB" AND CPACK_GREET_LINTIAN_OVERRIDES)
  set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS ${CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS})
  file(INSTALL "${CPACK_GREET_LINTIAN_OVERRIDES}"
    DESTINATION "${CPACK_PACKAGING_INSTALL_PREFIX}/share/lintian/overrides"
    RENAME greet)
endif()
