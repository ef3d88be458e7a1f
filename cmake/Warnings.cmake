# SPDX-FileCopyrightText: 2026 the greet authors
#
# SPDX-License-Identifier: MIT

# Language level and warnings for every target the project builds itself:
# standard C++17 without compiler extensions, and the warning set the code is
# kept clean under. Warnings stay warnings in a user's build; CI turns them
# into errors with CMAKE_COMPILE_WARNING_AS_ERROR (see CMakePresets.json).

function(greet_target_defaults target)
  set_target_properties(${target} PROPERTIES
    CXX_STANDARD 17
    CXX_STANDARD_REQUIRED ON
    CXX_EXTENSIONS OFF)
  target_compile_options(${target} PRIVATE
    $<$<CXX_COMPILER_ID:GNU,Clang,AppleClang>:-Wall -Wextra -Wpedantic -Wconversion -Wshadow>
    $<$<CXX_COMPILER_ID:MSVC>:/W4>)
endfunction()
