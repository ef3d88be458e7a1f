# SPDX-FileCopyrightText: 2026 the greet authors
#
# SPDX-License-Identifier: MIT

# Run by cpack after it makes the .tar.gz (CPACK_POST_BUILD_SCRIPTS, set in
# CPackOptions.cmake), before it copies the archive out and sums it.
#
# CPack's archive records its members in the order the file system lists
# them and as owned by whoever runs cpack. Written again with GNU tar, in
# name order, owned by root, with fixed modes and the SOURCE_DATE_EPOCH
# time, the archive is the same for every builder and file system.
foreach(archive IN LISTS CPACK_PACKAGE_FILES)
  if(NOT archive MATCHES "\\.tar\\.gz$")
    continue()
  endif()
  set(tree "${archive}.tree")
  file(REMOVE_RECURSE "${tree}")
  file(MAKE_DIRECTORY "${tree}")
  execute_process(COMMAND "${CPACK_GREET_TAR}" -xzf "${archive}" -C "${tree}"
    --touch --no-same-owner
    COMMAND_ERROR_IS_FATAL ANY)
  file(GLOB top RELATIVE "${tree}" "${tree}/*")
  execute_process(
    COMMAND "${CPACK_GREET_TAR}" --create --format=gnu --sort=name
      --owner=0 --group=0 --numeric-owner --mode=u=rwX,go=rX
      "--mtime=@$ENV{SOURCE_DATE_EPOCH}" -C "${tree}" ${top}
    COMMAND "${CPACK_GREET_GZIP}" -9n
    OUTPUT_FILE "${archive}" COMMAND_ERROR_IS_FATAL ANY)
  file(REMOVE_RECURSE "${tree}")
endforeach()
