# SPDX-FileCopyrightText: 2026 the greet authors
#
# SPDX-License-Identifier: MIT

# The wasm32-wasi target (GREET_WASI, the wasm32-wasi preset). The test
# suite starts greet as a child process, and WASI has no processes, so the
# suite cannot be built for it. So this tree is configured with this
# machine's compiler and builds the suite; greet itself is built as a
# WebAssembly module, greet.wasm, by a nested build of this same source tree
# with cmake/toolchains/wasm32-wasi.cmake, in wasm32-wasi/ under this tree.
# The nested tree is configured here, at configure time, so that its
# messages (the link kind, the missing protections) and its errors (a
# missing package) are configure's; it is built by every build of this tree.
# The suite starts the module through tests/wasi-run.mjs under Node, the way
# the qemu targets' suites start greet under qemu.
#
#   greet              an imported executable: the nested tree's greet.wasm
#   greet_program_runner   the command the tests start greet with
#                      (cmake/Emulator.cmake)
#   and what tests/CMakeLists.txt reads of the program under test:
#   greet_object_format (WASM), greet_link_kind, greet_static_link,
#   greet_target_protections.

include(Platform)  # this machine's compiler, for the suite
include(Warnings)  # greet_target_defaults(), for the suite

# Node's WASI runs the module: Debian 12's nodejs (18) and later.
# The Node on PATH, as a user would run it (not one elsewhere on the system).
find_program(GREET_NODE NAMES node nodejs NO_CMAKE_SYSTEM_PATH
  DOC "Node.js, whose WASI runs greet.wasm for the tests")
if(NOT GREET_NODE)
  message(FATAL_ERROR "greet: the wasm32-wasi tests run greet.wasm with Node.js, which is not "
    "on PATH: install the Debian package nodejs (apt-get install nodejs)")
endif()
execute_process(COMMAND "${GREET_NODE}" --version
  OUTPUT_VARIABLE greet_node_version OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE status)
string(REGEX REPLACE "^v" "" greet_node_version "${greet_node_version}")
if(NOT status EQUAL 0 OR greet_node_version VERSION_LESS 18)
  message(FATAL_ERROR "greet: ${GREET_NODE} (version '${greet_node_version}') cannot run "
    "tests/wasi-run.mjs, which needs Node.js 18 or later: install the Debian package nodejs")
endif()
message(STATUS "greet: the tests run greet.wasm with Node.js ${greet_node_version}'s WASI "
  "(${GREET_NODE}, tests/wasi-run.mjs)")
set(greet_program_runner "${GREET_NODE}" "${PROJECT_SOURCE_DIR}/tests/wasi-run.mjs")

# The nested tree: the same build type and warnings as this one, no tests.
set(greet_wasi_tree "${PROJECT_BINARY_DIR}/wasm32-wasi")
message(STATUS "greet: configuring greet.wasm in ${greet_wasi_tree}")
execute_process(
  COMMAND "${CMAKE_COMMAND}" -S "${PROJECT_SOURCE_DIR}" -B "${greet_wasi_tree}"
    -G "${CMAKE_GENERATOR}"
    "-DCMAKE_TOOLCHAIN_FILE=${PROJECT_SOURCE_DIR}/cmake/toolchains/wasm32-wasi.cmake"
    "-DCMAKE_BUILD_TYPE=${CMAKE_BUILD_TYPE}"
    "-DCMAKE_COMPILE_WARNING_AS_ERROR=${CMAKE_COMPILE_WARNING_AS_ERROR}"
    -DBUILD_TESTING=OFF
  RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "greet: the nested configure of greet.wasm failed (see above)")
endif()

add_custom_target(greet_wasm ALL
  COMMAND "${CMAKE_COMMAND}" --build "${greet_wasi_tree}" --target greet
  BYPRODUCTS "${greet_wasi_tree}/greet.wasm"
  COMMENT "Building greet.wasm (wasm32-wasi) in ${greet_wasi_tree}"
  VERBATIM)
add_executable(greet IMPORTED GLOBAL)
set_target_properties(greet PROPERTIES IMPORTED_LOCATION "${greet_wasi_tree}/greet.wasm")
add_dependencies(greet greet_wasm)

set(greet_object_format WASM)
set(greet_link_kind wasm-module)
set(greet_static_link ON)
set(greet_target_protections "")
set(GREET_C_LIBRARY wasi-libc)
# greet_add_layout_test(), which adds nothing for a module.
include(LinkLayout)
