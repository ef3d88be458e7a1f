# SPDX-FileCopyrightText: 2026 the greet authors
#
# SPDX-License-Identifier: MIT

# Run by cpack after it makes the .deb (CPACK_POST_BUILD_SCRIPTS, set in
# CPackOptions.cmake), before it copies the package out and sums it.
#
# CPack 3.25 writes the file mode of each member of the .deb's ar archive
# as the umask of whoever runs cpack left it. Every member is set to mode
# 100644 here, so the package does not depend on the umask. An ar header
# is 60 ASCII bytes: name (16), time (12), owner (6), group (6), mode (8),
# size (10) and "`\n"; each member's data follows, padded to an even size.
foreach(deb IN LISTS CPACK_PACKAGE_FILES)
  if(NOT deb MATCHES "\\.deb$")
    continue()
  endif()
  file(WRITE "${deb}.mode" "100644  ")
  file(SIZE "${deb}" end)
  set(offset 8) # after "!<arch>\n"
  while(offset LESS end)
    file(READ "${deb}" header OFFSET ${offset} LIMIT 60)
    string(SUBSTRING "${header}" 58 2 magic)
    if(NOT magic STREQUAL "`\n")
      message(FATAL_ERROR "${deb}: no ar member header at byte ${offset}")
    endif()
    string(SUBSTRING "${header}" 48 10 size)
    string(STRIP "${size}" size)
    math(EXPR mode_offset "${offset} + 40")
    execute_process(COMMAND "${CPACK_GREET_DD}" "of=${deb}" bs=1 seek=${mode_offset}
      count=8 conv=notrunc status=none INPUT_FILE "${deb}.mode" COMMAND_ERROR_IS_FATAL ANY)
    math(EXPR offset "${offset} + 60 + ${size} + ${size} % 2")
  endwhile()
  file(REMOVE "${deb}.mode")
endforeach()
