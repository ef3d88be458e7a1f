# SPDX-FileCopyrightText: 2026 the greet authors
#
# SPDX-License-Identifier: MIT

# Installed documentation and the packages of the build tree: a .tar.gz
# everywhere, which release/tgz.py writes, and, for GNU/Linux targets, a
# Debian package, which release/deb.py makes with dpkg-deb.
#
#   release/tgz.py --tree build --out build/packages
#   release/deb.py --tree build --out build/packages
#
# (cmake --build build --target package runs the first.)
#
# Both packages hold the same files, laid out as a distribution installs them:
#   bin/greet                     stripped
#   share/man/man1/greet.1.gz     gzip -9n
#   share/doc/greet/copyright     machine-readable (DEP-5), MIT
#   share/doc/greet/changelog.gz  gzip -9n, from the changelog at the root
#
# Reads greet_static_link (set by Link.cmake). What greet carries, for the
# Built-Using field, is read from its link (greet-runtime-record.json, below).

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

# What greet carries and needs, read after each link from the program and
# its link map (release/runtime_record.py): the archives the link took members
# from and the shared libraries the program needs, each with the Debian
# package, and its source, that it comes from. release/deb.py reads it for
# the .deb's Built-Using and, for a cross build, Depends fields; the release
# for the licences that go with the program, its SBOM and its README.
set(greet_runtimes_file "")
set(greet_runtimes_missing "")
if(greet_gnu_like AND greet_object_format MATCHES "^(ELF|PE|WASM)$")
  find_program(GREET_READELF NAMES readelf)
  find_package(Python3 COMPONENTS Interpreter)
  set(greet_readelf "${CMAKE_READELF}")
  if(NOT greet_readelf)
    set(greet_readelf "${GREET_READELF}")
  endif()
  if(NOT Python3_Interpreter_FOUND)
    set(greet_runtimes_missing "no Python 3 (Debian: apt-get install python3)")
  elseif((greet_object_format STREQUAL "ELF" AND greet_readelf)
      OR (greet_object_format STREQUAL "PE" AND CMAKE_OBJDUMP)
      # runtime_record.py reads a WebAssembly module itself; its link map is
      # cmake/toolchains/wasm32-wasi.cmake's.
      OR greet_object_format STREQUAL "WASM")
    set(greet_runtimes_file "${PROJECT_BINARY_DIR}/greet-runtime-record.json")
    # After each link of greet, so that the file is never older than the
    # program, whichever target the build was asked for.
    add_custom_command(TARGET greet POST_BUILD
      COMMAND "${Python3_EXECUTABLE}" -B "${PROJECT_SOURCE_DIR}/release/runtime_record.py"
        "--program=$<TARGET_FILE:greet>" "--map=${PROJECT_BINARY_DIR}/greet.map"
        "--output=${greet_runtimes_file}" "--format=${greet_object_format}"
        "--binary-dir=${PROJECT_BINARY_DIR}" "--source-tree=${PROJECT_SOURCE_DIR}"
        "--cxx=${CMAKE_CXX_COMPILER}" "--readelf=${greet_readelf}" "--objdump=${CMAKE_OBJDUMP}"
        "--kernel=${GREET_KERNEL_MINIMUM}"
      COMMENT "Reading what greet carries and needs from the program and its link map"
      VERBATIM)
    # A change of the script links greet again, and so runs it again.
    set_property(TARGET greet APPEND PROPERTY LINK_DEPENDS
      "${PROJECT_SOURCE_DIR}/release/runtime_record.py")
  else()
    set(greet_runtimes_missing "no readelf or objdump (Debian: apt-get install binutils)")
  endif()
  # Building and testing need neither; the .deb, whose fields say what greet
  # carries, cannot be made without them (release/deb.py).
  if(greet_runtimes_missing)
    message(STATUS "greet: ${greet_runtimes_missing}: release/deb.py can make no .deb, "
      "which must say what greet carries")
  endif()
endif()

# The Debian architecture of the .deb release/deb.py makes of a GNU/Linux
# tree (cmake/BuildManifest.cmake records it): a cross build is packaged for
# its target's architecture, not the host's. A musl target's is its
# deb-arch in the targets table (its toolchain file sets it), a GNU/Linux
# one's its multiarch triple's, else dpkg's own.
set(greet_deb_arch "")
if(CMAKE_SYSTEM_NAME STREQUAL "Linux")
  find_program(GREET_DPKG_ARCHITECTURE dpkg-architecture)
  find_program(GREET_DPKG dpkg)
  if(greet_target_deb_arch)
    set(greet_deb_arch "${greet_target_deb_arch}")
  elseif(CMAKE_CROSSCOMPILING AND CMAKE_LIBRARY_ARCHITECTURE AND GREET_DPKG_ARCHITECTURE)
    execute_process(COMMAND "${GREET_DPKG_ARCHITECTURE}" -t "${CMAKE_LIBRARY_ARCHITECTURE}"
      -qDEB_HOST_ARCH OUTPUT_VARIABLE greet_deb_arch
      OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  elseif(GREET_DPKG)
    execute_process(COMMAND "${GREET_DPKG}" --print-architecture
      OUTPUT_VARIABLE greet_deb_arch OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  endif()
endif()

# The .tar.gz's name, greet-VERSION-SYSTEM.tar.gz: SYSTEM the target's
# system, win64 (win32) for 64-bit (32-bit) Windows. cmake/BuildManifest.cmake
# records it, and the formats of the tree's packages.
set(greet_archive_system "${CMAKE_SYSTEM_NAME}")
if(CMAKE_SYSTEM_NAME STREQUAL "Windows")
  math(EXPR greet_archive_system "${CMAKE_SIZEOF_VOID_P} * 8")
  set(greet_archive_system "win${greet_archive_system}")
endif()
set(greet_archive_file "greet-${PROJECT_VERSION}-${greet_archive_system}.tar.gz")
set(greet_package_generators TGZ)
if(greet_deb_arch)
  list(APPEND greet_package_generators DEB)
endif()

# A tree an earlier version configured still holds CPack's files, and
# CMake keeps the name package for CPack while CPackConfig.cmake is there.
file(REMOVE "${PROJECT_BINARY_DIR}/CPackConfig.cmake" "${PROJECT_BINARY_DIR}/CPackSourceConfig.cmake"
  "${PROJECT_BINARY_DIR}/CPackOptions.cmake")
# cmake --build build --target package: the .tar.gz, as release/tgz.py
# writes it from the built greet.
find_package(Python3 COMPONENTS Interpreter)
if(Python3_Interpreter_FOUND)
  add_custom_target(package
    COMMAND "${Python3_EXECUTABLE}" -B "${PROJECT_SOURCE_DIR}/release/tgz.py"
      --tree "${PROJECT_BINARY_DIR}" --out "${PROJECT_BINARY_DIR}/packages"
    COMMENT "Writing the .tar.gz of the build tree (release/tgz.py)" VERBATIM)
  add_dependencies(package greet)
endif()
