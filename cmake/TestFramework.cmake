# SPDX-FileCopyrightText: 2026 the greet authors
#
# SPDX-License-Identifier: MIT

# GoogleTest for the test suite, from the first of:
#   1. an installed GoogleTest package (find_package);
#   2. its sources, built as part of this project (Debian's googletest package
#      installs them under /usr/src/googletest; GREET_GTEST_SOURCE_DIR points
#      elsewhere). Cross builds rely on this, since no GoogleTest is packaged
#      for their targets;
#   3. neither: greet still builds, configure warns, and the test suite is a
#      single test that fails and names what to install, so that ctest never
#      passes on zero tests. GREET_REQUIRE_GTEST=ON makes this a configure
#      error instead (CI and the presets set it).
#
#   greet_gtest_found   ON when GTest::gtest and GTest::gtest_main exist

set(GREET_GTEST_SOURCE_DIR "/usr/src/googletest" CACHE PATH
  "GoogleTest sources to build with the project when no installed GoogleTest is found")
option(GREET_REQUIRE_GTEST "Stop configuring when GoogleTest is found neither installed nor as sources" OFF)

set(greet_gtest_found OFF)
find_package(GTest QUIET)
if(GTest_FOUND)
  set(greet_gtest_found ON)
  message(STATUS "greet: testing with the installed GoogleTest ${GTest_VERSION}")
elseif(EXISTS "${GREET_GTEST_SOURCE_DIR}/CMakeLists.txt")
  # Only the libraries, never installed with greet, and without the warnings
  # of this project's own code turned into errors.
  set(BUILD_GMOCK OFF CACHE BOOL "Build GoogleMock with the bundled GoogleTest")
  set(INSTALL_GTEST OFF CACHE BOOL "Install the bundled GoogleTest")
  set(gtest_force_shared_crt ON CACHE BOOL "Use the shared MSVC runtime in the bundled GoogleTest")
  add_subdirectory("${GREET_GTEST_SOURCE_DIR}" "${CMAKE_BINARY_DIR}/googletest" EXCLUDE_FROM_ALL)
  set_target_properties(gtest gtest_main PROPERTIES COMPILE_WARNING_AS_ERROR OFF)
  # Built in every tree that has no installed GoogleTest (each cross target's),
  # where its one large source took 45 s at -O3; a test framework needs no
  # more than light optimisation, and takes 18 s at -Og (and no debug
  # information from a packager's -g, but in a Debug build).
  if(greet_gnu_like)
    foreach(library IN ITEMS gtest gtest_main)
      target_compile_options(${library} PRIVATE -Og $<$<NOT:$<CONFIG:Debug>>:-g0>)
    endforeach()
  endif()
  set(greet_gtest_found ON)
  message(STATUS "greet: testing with GoogleTest built from ${GREET_GTEST_SOURCE_DIR}")
else()
  set(greet_gtest_missing
    "GoogleTest was found neither as an installed package nor as sources in "
    "GREET_GTEST_SOURCE_DIR (${GREET_GTEST_SOURCE_DIR}), so greet's tests cannot be built. "
    "Install it (Debian and Ubuntu: apt-get install libgtest-dev) and configure again, "
    "or configure with -DBUILD_TESTING=OFF.")
  string(CONCAT greet_gtest_missing ${greet_gtest_missing})
  if(GREET_REQUIRE_GTEST)
    message(FATAL_ERROR "${greet_gtest_missing}")
  endif()
  message(WARNING "${greet_gtest_missing}")
endif()
