# SPDX-FileCopyrightText: 2026 the greet authors
#
# SPDX-License-Identifier: MIT

# Run by cpack in its installation step (CPACK_INSTALL_SCRIPTS, set in
# CPackOptions.cmake): the licences the RPM package marks as %license, in
# /usr/share/licenses/greet. CPACK_GREET_LICENSES holds one NAME=FILES entry
# for each, FILES being the "|"-separated files it is made of: the copyright
# files of the Debian packages a runtime built into greet comes from, which
# are one file where they are the same; NAME may be SOURCE/FILE, a full
# licence text in a directory of its own. file(INSTALL) puts DESTDIR, the
# staging directory, in front of the path.
if(NOT CPACK_GENERATOR STREQUAL "RPM")
  return()
endif()
set(destination "${CPACK_PACKAGING_INSTALL_PREFIX}/share/licenses/greet")
set(work "${CPACK_TOPLEVEL_DIRECTORY}/licenses")
file(REMOVE_RECURSE "${work}")
file(MAKE_DIRECTORY "${work}")
foreach(entry IN LISTS CPACK_GREET_LICENSES)
  string(REGEX REPLACE "=.*" "" name "${entry}")
  string(REGEX REPLACE "^[^=]*=" "" files "${entry}")
  string(REPLACE "|" ";" files "${files}")
  set(text "")
  set(seen "")
  foreach(file IN LISTS files)
    file(READ "${file}" content)
    string(SHA256 digest "${content}")
    list(FIND seen "${digest}" known)
    if(known EQUAL -1)
      list(APPEND seen "${digest}")
      if(text)
        string(APPEND text "\n")
      endif()
      string(APPEND text "${content}")
    endif()
  endforeach()
  # NAME may be SOURCE/FILE: the file goes to that directory.
  get_filename_component(subdirectory "${name}" DIRECTORY)
  file(MAKE_DIRECTORY "${work}/${subdirectory}")
  file(WRITE "${work}/${name}" "${text}")
  file(INSTALL "${work}/${name}" DESTINATION "${destination}/${subdirectory}"
    PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
endforeach()
