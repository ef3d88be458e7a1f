# SPDX-FileCopyrightText: 2026 the greet authors
#
# SPDX-License-Identifier: MIT

# Running what a cross build makes, for the tests: the emulator from the
# toolchain file (CMAKE_CROSSCOMPILING_EMULATOR) runs the test program, and
# greet is started through it too.
#
#   greet_emulator_definitions(target)
#       qemu-user (the GNU/Linux cross targets): the test program is
#       emulated, but the greet it starts would be handed to the host
#       kernel, which cannot run it; so
#       the POSIX test backend starts greet through the same emulator, told
#       which argv[0] to hand on. The command goes to the tests as
#       GREET_EMULATOR (a list of C strings, empty for a native build) and
#       GREET_EMULATOR_ARGV0_OPTION. On Windows, Wine starts greet.exe itself.
#       For wasm32-wasi the suite is native and greet_program_runner (Node
#       and tests/wasi-run.mjs, see cmake/Wasi.cmake) is that command.
#   greet_run_under_wine(target out_properties)
#       Wine (Windows): every run of the test program (listing its tests at
#       build time, and each test in ctest) uses a Wine prefix of its own in
#       the build tree, made once by the build, and quiet. While ctest runs,
#       one wineserver stays up for all tests, so that tests run in parallel
#       do not each start and stop one. Sets out_properties to the test
#       properties that need it.
#   greet_add_suite_tests(target properties...)
#       registers the test program's cases with ctest, with the given test
#       properties. Natively, one ctest test per case (gtest_discover_tests).
#       Under an emulator, starting the test program costs more than most of
#       its cases (under qemu-user, 0.3 s of processor time a start: 65 cases
#       took 27 s as 65 tests and 10 s in one process), so the suite is one
#       ctest test that runs every case in one process; its output names
#       each case, and a failure shows it whole.

function(greet_emulator_definitions target)
  set(runner "")
  set(argv0_option "")
  if(greet_program_runner)
    # wasm32-wasi (cmake/Wasi.cmake): the suite runs here, and starts
    # greet.wasm with Node and tests/wasi-run.mjs, which takes qemu's -0.
    set(runner "${greet_program_runner}")
    set(argv0_option "\"-0\"")
  elseif(CMAKE_CROSSCOMPILING AND CMAKE_CROSSCOMPILING_EMULATOR AND NOT WIN32)
    set(runner "${CMAKE_CROSSCOMPILING_EMULATOR}")
    list(GET CMAKE_CROSSCOMPILING_EMULATOR 0 program)
    get_filename_component(name "${program}" NAME)
    if(name MATCHES "^qemu-")
      set(argv0_option "\"-0\"")
    else()
      message(FATAL_ERROR "greet tests: do not know how to give ${name} "
        "the argv[0] for the program it runs")
    endif()
  endif()
  # The command as a list of C string literals.
  set(emulator "")
  foreach(argument IN LISTS runner)
    string(REPLACE "\\" "\\\\" argument "${argument}")
    string(REPLACE "\"" "\\\"" argument "${argument}")
    list(APPEND emulator "\"${argument}\"")
  endforeach()
  list(JOIN emulator "," emulator)
  if(argv0_option STREQUAL "")
    set(argv0_option "\"\"")
  endif()
  target_compile_definitions(${target} PRIVATE
    "GREET_EMULATOR=${emulator}"
    "GREET_EMULATOR_ARGV0_OPTION=${argv0_option}")
endfunction()

function(greet_run_under_wine target out_properties)
  set(${out_properties} "" PARENT_SCOPE)
  if(WIN32 AND CMAKE_CROSSCOMPILING AND CMAKE_CROSSCOMPILING_EMULATOR)
    list(GET CMAKE_CROSSCOMPILING_EMULATOR 0 wine)
    get_filename_component(wine_name "${wine}" NAME)
    if(wine_name MATCHES "^wine")
      get_filename_component(wine_real "${wine}" REALPATH)
      get_filename_component(wine_dir "${wine_real}" DIRECTORY)
      find_program(GREET_WINESERVER NAMES wineserver wineserver64
        HINTS "${wine_dir}" PATHS /usr/lib/wine /usr/lib64/wine
        DOC "Wine's server, kept up while the tests run" NO_CMAKE_FIND_ROOT_PATH)
      if(NOT GREET_WINESERVER)
        message(FATAL_ERROR "greet tests: wineserver not found beside ${wine}")
      endif()
      set(prefix "${CMAKE_CURRENT_BINARY_DIR}/wineprefix")
      set(wine_env WINEPREFIX=${prefix} WINEDEBUG=-all)
      set(wine_run ${CMAKE_COMMAND} -E env ${wine_env})
      add_custom_command(
        OUTPUT "${prefix}/system.reg"
        COMMAND ${wine_run} ${CMAKE_CROSSCOMPILING_EMULATOR} wineboot --init
        COMMAND ${wine_run} ${GREET_WINESERVER} -w
        COMMENT "Making the Wine prefix for the tests"
        VERBATIM)
      add_custom_target(greet_wine_prefix DEPENDS "${prefix}/system.reg")
      if(NOT greet_static_link)
        # greet.exe linked against the shared runtime needs MinGW's DLLs, which
        # Windows looks for first beside the program.
        foreach(dll IN ITEMS libstdc++-6.dll libgcc_s_seh-1.dll libwinpthread-1.dll libssp-0.dll)
          execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=${dll}
            OUTPUT_VARIABLE dll_path OUTPUT_STRIP_TRAILING_WHITESPACE)
          if(IS_ABSOLUTE "${dll_path}" AND EXISTS "${dll_path}")
            add_custom_command(TARGET greet_wine_prefix POST_BUILD
              COMMAND ${CMAKE_COMMAND} -E copy_if_different "${dll_path}" "$<TARGET_FILE_DIR:greet>"
              VERBATIM)
          endif()
        endforeach()
      endif()
      add_dependencies(${target} greet_wine_prefix)
      set_property(TARGET ${target} PROPERTY
        CROSSCOMPILING_EMULATOR ${wine_run} ${CMAKE_CROSSCOMPILING_EMULATOR})

      # The server puts itself in the background, and the first program Wine
      # runs starts Wine's own services, which stay as long as the server
      # does. Their output goes elsewhere: ctest waits for the end of a test's
      # output, and would otherwise wait for them. A server still there (the
      # build's test listing leaves one for a few seconds, an interrupted run
      # one for good) would make -p fail, so it is stopped first. Stopping a
      # server that has already gone is no failure.
      add_test(NAME wine_server_start
        COMMAND ${wine_run} sh -c
          "exec </dev/null >/dev/null 2>&1; \"$0\" -k; \"$0\" -p && \"$1\" wineboot"
          ${GREET_WINESERVER} ${wine})
      add_test(NAME wine_server_stop
        COMMAND ${wine_run} sh -c "\"$0\" -k || true" ${GREET_WINESERVER})
      set_tests_properties(wine_server_start PROPERTIES FIXTURES_SETUP wine_server)
      set_tests_properties(wine_server_stop PROPERTIES FIXTURES_CLEANUP wine_server)
      set(${out_properties} FIXTURES_REQUIRED wine_server PARENT_SCOPE)
    endif()
  endif()
endfunction()

function(greet_add_suite_tests target)
  if(CMAKE_CROSSCOMPILING AND CMAKE_CROSSCOMPILING_EMULATOR)
    # add_test runs an executable target through its emulator.
    add_test(NAME ${target} COMMAND ${target})
    set_tests_properties(${target} PROPERTIES TIMEOUT 900 ${ARGN})
  else()
    gtest_discover_tests(${target} DISCOVERY_TIMEOUT 120 PROPERTIES TIMEOUT 60 ${ARGN})
  endif()
endfunction()
