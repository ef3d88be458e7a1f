# SPDX-FileCopyrightText: 2026 the greet authors
#
# SPDX-License-Identifier: MIT

# Reproducible builds: the same sources give the same greet wherever they
# and the build tree are. Nothing the build makes depends on the time, and
# greet_reproducible(target) maps the source and build directories out of
# what the compiler writes into the target's objects (debug information and
# __FILE__), so a build with debug information does not record them either.

include_guard(GLOBAL)

function(greet_reproducible target)
  # GCC takes the last matching map, Clang the longest: either way a build
  # tree inside the source tree is named "build", the rest of the sources ".".
  target_compile_options(${target} PRIVATE
    "$<$<CXX_COMPILER_ID:GNU,Clang,AppleClang>:-ffile-prefix-map=${PROJECT_SOURCE_DIR}=.;-ffile-prefix-map=${PROJECT_BINARY_DIR}=build>")
endfunction()

# The program is what gets shipped; other targets may ask for it too.
if(TARGET greet)
  greet_reproducible(greet)
endif()
