# SPDX-FileCopyrightText: 2026 the greet authors
#
# SPDX-License-Identifier: MIT

# Run by cpack after it installs the files to package into its staging
# directory, before it packs them (CPACK_PRE_BUILD_SCRIPTS, set in
# CPackOptions.cmake).
#
# Installing creates the directories with modes the umask of whoever runs
# cpack decides; CPack 3.25 does not apply
# CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS to them. They are set to
# rwxr-xr-x here, so the packages do not depend on the umask. The files
# have the modes their install rules give them.
file(GLOB_RECURSE entries LIST_DIRECTORIES true "${CPACK_TEMPORARY_DIRECTORY}/*")
set(directories "${CPACK_TEMPORARY_DIRECTORY}")
foreach(entry IN LISTS entries)
  if(IS_DIRECTORY "${entry}" AND NOT IS_SYMLINK "${entry}")
    list(APPEND directories "${entry}")
  endif()
endforeach()
file(CHMOD ${directories} DIRECTORY_PERMISSIONS
  OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

