# shellcheck shell=bash disable=SC2154,SC2034 # work and launcher: .ci/hardening's; emulated: suite.sh's
# SPDX-FileCopyrightText: 2026 the greet authors
#
# SPDX-License-Identifier: MIT

# Checks 1 and 2 for one preset, sourced by .ci/hardening: its tree's
# running-program checks fail on greet without RELRO and on the stack probe
# without the stack protector.
protections() { # preset
  local preset=$1 tree broken layout=() program relro_program
  tree=build-$preset
  [[ $preset == default ]] && tree=build
  [[ -x $tree/tests/greet_tests ]] || fail "no $tree/tests/greet_tests: run this after the $preset workflow"
  step "$preset: the running program's protections fail without RELRO and without a stack protector"
  broken=$work/$preset
  # A musl greet's five-segment linker script gives it RELRO whatever the
  # options: without the script, -z norelro takes.
  [[ $preset == musl-* ]] && layout=(-DGREET_MUSL_SEGMENTS=OFF)
  if ! { cmake --preset "$preset" -B "$broken" -DCMAKE_CXX_STANDARD_LIBRARIES=-Wl,-z,norelro \
    "${layout[@]}" -DCMAKE_CXX_COMPILER_LAUNCHER="$launcher" &&
    cmake --build "$broken" --target greet greet_probe_memory_map greet_probe_stack_smash; } \
    </dev/null >"$broken.log" 2>&1; then
    tail -n 20 "$broken.log"
    fail "$preset: the broken tree did not build"
  fi
  for program in greet tests/greet_probe_memory_map; do
    if readelf -lW "$broken/$program" | grep -q GNU_RELRO; then
      fail "$preset: $broken/$program has a RELRO segment: -z norelro did not take"
    fi
  done

  # The emulator the tests start programs through, as the tree's
  # greet-build.json names it (none natively); expect_failure reads it.
  emulated=false
  relro_program=greet  # natively: greet, traced
  if [[ -n $(python3 -B release/build_info.py "$tree" emulator) ]]; then
    emulated=true
    relro_program=tests/greet_probe_memory_map  # under qemu: the probe's own map
  fi
  swap_in "$broken/$relro_program" "$tree/$relro_program"
  expect_failure "$preset, $relro_program linked with -z norelro" "$tree" \
    'RelroIsReadOnlyAfterStartUp' 'no PT_GNU_RELRO header'
  restore

  swap_in "$broken/tests/greet_probe_stack_smash" "$tree/tests/greet_probe_stack_smash"
  expect_failure "$preset, the probe compiled with -fno-stack-protector" "$tree" \
    'StackProtector\.EndsAProcess' 'the probe'"'"'s marker shows the protector'"'"'s call'
  restore
}
