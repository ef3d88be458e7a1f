# Installed documentation and the packages CPack makes from the build tree:
# a .tar.gz everywhere and, for GNU/Linux targets, a Debian package.
#
#   cpack --config build/CPackConfig.cmake   (or: cmake --build build --target package)
#
# Both packages hold the same files, laid out as a distribution installs them:
#   bin/greet                     stripped
#   share/man/man1/greet.1.gz     gzip -9n
#   share/doc/greet/copyright     machine-readable (DEP-5), MIT
#   share/doc/greet/changelog.gz  gzip -9n, from the changelog at the root
#
# Reads greet_static_link and greet_libcxx (set by Link.cmake) to say what
# a static greet carries in its Built-Using field.

include_guard(GLOBAL)
include(GNUInstallDirs)

include(Changelog) # the release's version and date, from the changelog

# The manual page and the changelog are installed compressed, as Debian
# policy wants them: gzip -9n, so that no name or time goes into the file.
configure_file(man/greet.1.in man/greet.1 @ONLY)
find_program(GREET_GZIP gzip)
set(greet_man_page "${PROJECT_BINARY_DIR}/man/greet.1")
set(greet_changelog "${PROJECT_SOURCE_DIR}/changelog")
if(GREET_GZIP)
  execute_process(COMMAND "${GREET_GZIP}" -9nc "${greet_man_page}"
    OUTPUT_FILE "${greet_man_page}.gz" COMMAND_ERROR_IS_FATAL ANY)
  execute_process(COMMAND "${GREET_GZIP}" -9nc "${greet_changelog}"
    OUTPUT_FILE "${PROJECT_BINARY_DIR}/changelog.gz" COMMAND_ERROR_IS_FATAL ANY)
  set(greet_man_page "${greet_man_page}.gz")
  set(greet_changelog "${PROJECT_BINARY_DIR}/changelog.gz")
else()
  message(STATUS "greet: no gzip; the manual page and changelog are installed uncompressed")
endif()

# `strip` keeps the .comment section, where the compiler and linker name
# themselves; a stripped greet (cmake --install --strip, and the packages)
# drops that too. This runs after the install rule of greet, which comes
# earlier in CMakeLists.txt.
if(greet_object_format STREQUAL "ELF" AND CMAKE_STRIP)
  install(CODE "
    if(CMAKE_INSTALL_DO_STRIP)
      execute_process(COMMAND \"${CMAKE_STRIP}\" --remove-section=.comment
        \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/$<TARGET_FILE_NAME:greet>\"
        COMMAND_ERROR_IS_FATAL ANY)
    endif()")
endif()

install(FILES "${greet_man_page}" DESTINATION "${CMAKE_INSTALL_MANDIR}/man1")
install(FILES "${PROJECT_SOURCE_DIR}/packaging/copyright" "${greet_changelog}"
  DESTINATION "${CMAKE_INSTALL_DOCDIR}")

# What a static greet carries: the source packages, at the versions on this
# machine, of the runtime archives the compiler links into it (the C
# library, the C++ runtime and the compiler's support library). Debian names
# them in Built-Using so that a security update of one shows as a rebuild to
# do. Empty for a dynamic link, or where dpkg does not know the files.
function(greet_built_using out)
  set(${out} "" PARENT_SCOPE)
  find_program(GREET_DPKG_QUERY dpkg-query)
  if(NOT greet_static_link OR NOT GREET_DPKG_QUERY)
    return()
  endif()
  if(greet_libcxx)
    set(cxx_archives libc++.a libc++abi.a)
  else()
    set(cxx_archives libstdc++.a)
  endif()
  execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-libgcc-file-name
    OUTPUT_VARIABLE support OUTPUT_STRIP_TRAILING_WHITESPACE)
  set(files "${support}")
  foreach(archive IN ITEMS libc.a ${cxx_archives})
    execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=${archive}
      OUTPUT_VARIABLE file OUTPUT_STRIP_TRAILING_WHITESPACE)
    list(APPEND files "${file}")
  endforeach()
  set(sources "")
  foreach(file IN LISTS files)
    # The compiler prints the bare name of an archive it cannot find.
    if(NOT IS_ABSOLUTE "${file}" OR NOT EXISTS "${file}")
      message(WARNING "greet: the compiler has no ${file}; Built-Using may be incomplete")
      continue()
    endif()
    # dpkg knows a file by the path its package ships, which may be the
    # path with ".." taken out or the one with its links resolved.
    cmake_path(NORMAL_PATH file OUTPUT_VARIABLE lexical)
    file(REAL_PATH "${file}" real)
    set(package "")
    foreach(path IN ITEMS "${lexical}" "${real}")
      execute_process(COMMAND "${GREET_DPKG_QUERY}" -S "${path}"
        OUTPUT_VARIABLE owners RESULT_VARIABLE failed ERROR_QUIET)
      if(NOT failed AND owners MATCHES "(^|\n)([^ :,\n]+(:[a-z0-9-]+)?): ")
        set(package "${CMAKE_MATCH_2}")
        break()
      endif()
    endforeach()
    if(NOT package)
      message(WARNING "greet: dpkg knows no package holding ${file}; Built-Using may be incomplete")
      continue()
    endif()
    execute_process(COMMAND "${GREET_DPKG_QUERY}" -W
      "-f=\${source:Package} (= \${source:Version})" "${package}"
      OUTPUT_VARIABLE source RESULT_VARIABLE failed ERROR_QUIET)
    if(failed OR NOT source MATCHES "^[a-z0-9][a-z0-9.+-]+ \\(= [^)]+\\)$")
      message(WARNING "greet: dpkg cannot name the source of ${package}; Built-Using may be incomplete")
      continue()
    endif()
    list(APPEND sources "${source}")
  endforeach()
  list(REMOVE_DUPLICATES sources)
  list(SORT sources)
  list(JOIN sources ", " sources)
  set(${out} "${sources}" PARENT_SCOPE)
endfunction()

set(CPACK_PACKAGE_NAME greet)
set(CPACK_PACKAGE_VENDOR "the greet authors")
set(CPACK_PACKAGE_CONTACT "the greet authors <authors@greet.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "write the greeting Hello to standard output")
set(CPACK_PACKAGE_DESCRIPTION_FILE "${PROJECT_SOURCE_DIR}/packaging/description.txt")
set(CPACK_RESOURCE_FILE_LICENSE "${PROJECT_SOURCE_DIR}/LICENSE")
set(CPACK_PACKAGE_CHECKSUM SHA256)
# Packages go to BUILD_DIR/packages, wherever cpack is run from.
set(CPACK_PACKAGE_DIRECTORY "${PROJECT_BINARY_DIR}")
set(CPACK_OUTPUT_FILE_PREFIX "${PROJECT_BINARY_DIR}/packages")
# Stripped as `cmake --install --strip` strips.
set(CPACK_STRIP_FILES ON)
set(CPACK_SOURCE_GENERATOR "")
set(CPACK_GENERATOR TGZ)

if(CMAKE_SYSTEM_NAME STREQUAL "Linux")
  list(APPEND CPACK_GENERATOR DEB)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_VERSION "${PROJECT_VERSION}")
  set(CPACK_DEBIAN_PACKAGE_SECTION utils)
  set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
  set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
  set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
  # A cross build is packaged for its target's architecture, not the host's.
  find_program(GREET_DPKG_ARCHITECTURE dpkg-architecture)
  if(CMAKE_CROSSCOMPILING AND CMAKE_LIBRARY_ARCHITECTURE AND GREET_DPKG_ARCHITECTURE)
    execute_process(COMMAND "${GREET_DPKG_ARCHITECTURE}" -t "${CMAKE_LIBRARY_ARCHITECTURE}"
      -qDEB_HOST_ARCH OUTPUT_VARIABLE CPACK_DEBIAN_PACKAGE_ARCHITECTURE
      OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  endif()
  # A static greet depends on nothing; a dynamic one on the shared runtime
  # libraries that dpkg-shlibdeps finds it needs.
  if(greet_static_link)
    set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS OFF)
  else()
    set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  endif()
  greet_built_using(greet_built_using)
  if(greet_built_using)
    message(STATUS "greet: Built-Using: ${greet_built_using}")
  endif()
endif()

# GNU tar, to write the .tar.gz in a form that does not depend on who makes
# it (see packaging/NormaliseArchive.cmake).
find_program(GREET_TAR NAMES gtar tar)
set(greet_gnu_tar OFF)
if(GREET_TAR AND GREET_GZIP)
  execute_process(COMMAND "${GREET_TAR}" --version OUTPUT_VARIABLE greet_tar_version ERROR_QUIET)
  if(greet_tar_version MATCHES "GNU tar")
    set(greet_gnu_tar ON)
  endif()
endif()

# dd, to set the .deb's member modes (see packaging/NormaliseDeb.cmake).
find_program(GREET_DD dd)

# Settings made when cpack runs: file times, Built-Using, the lintian
# overrides and the steps that keep the packages reproducible.
configure_file("${PROJECT_SOURCE_DIR}/packaging/CPackOptions.cmake.in"
  "${PROJECT_BINARY_DIR}/CPackOptions.cmake" @ONLY)
set(CPACK_PROJECT_CONFIG_FILE "${PROJECT_BINARY_DIR}/CPackOptions.cmake")

include(CPack)
