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
#   greet_test_compile_options   how the test programs and a GoogleTest built
#                       here are compiled (see below)

set(GREET_GTEST_SOURCE_DIR "/usr/src/googletest" CACHE PATH
  "GoogleTest sources to build with the project when no installed GoogleTest is found")
option(GREET_REQUIRE_GTEST "Stop configuring when GoogleTest is found neither installed nor as sources" OFF)

# The suite and a GoogleTest built from its sources are compiled in every
# build tree of every target, and that is most of a build's time, so they are
# compiled for speed of building: the tests spend their time waiting for
# children, not computing. GCC builds them fastest at -Og (GoogleTest's large
# unit takes longer at -O0); Clang at -O0, in under half its -Og time.
# glibc fortifies only optimised code, and some of its versions warn when
# asked to fortify code that is not, so at -O0 the tests drop a packager's
# _FORTIFY_SOURCE; -Og keeps __OPTIMIZE__ defined and the level as set. No
# debug information from a packager's -g, but in a Debug build.
set(greet_test_compile_options "")
if(greet_gnu_like AND CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  set(greet_test_compile_options -O0 -U_FORTIFY_SOURCE $<$<NOT:$<CONFIG:Debug>>:-g0>)
elseif(greet_gnu_like)
  set(greet_test_compile_options -Og $<$<NOT:$<CONFIG:Debug>>:-g0>)
endif()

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
  # GoogleTest looks for Python for its own tests, which are not built here;
  # the search would cost every such configure a second or two.
  set(CMAKE_DISABLE_FIND_PACKAGE_Python ON)
  add_subdirectory("${GREET_GTEST_SOURCE_DIR}" "${CMAKE_BINARY_DIR}/googletest" EXCLUDE_FROM_ALL)
  unset(CMAKE_DISABLE_FIND_PACKAGE_Python)
  set_target_properties(gtest gtest_main PROPERTIES COMPILE_WARNING_AS_ERROR OFF)
  # Built in every tree that has no installed GoogleTest (each cross
  # target's), where its one large source took 45 s at -O3.
  foreach(library IN ITEMS gtest gtest_main)
    target_compile_options(${library} PRIVATE ${greet_test_compile_options})
  endforeach()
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
