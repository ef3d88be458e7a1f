# shellcheck shell=bash disable=SC2154 # emulated: .ci/hardening's
# SPDX-FileCopyrightText: 2026 the greet authors
#
# SPDX-License-Identifier: MIT

# What a tested tree's suite says, sourced by .ci/hardening.

# The GoogleTest cases matching REGEX in TREE must fail, and their output
# must hold TEXT. Natively ctest runs each case as a test of its own, and
# only those are run; under an emulator the suite is one test, run whole.
expect_failure() { # what tree regex text
  local out select=()
  $emulated || select=(-R "$3")
  if out=$(ctest --test-dir "$2" "${select[@]}" --no-tests=error --output-on-failure </dev/null 2>&1); then
    echo "$out"
    fail "$1: $3 passed"
  fi
  grep -qE -- "^(.*: )?\[  FAILED  \] .*$3" <<<"$out" || { echo "$out"; fail "$1: the suite failed, but not $3"; }
  grep -qF -- "$4" <<<"$out" || { echo "$out"; fail "$1: $3 failed, but without \"$4\""; }
  echo "ok, $1: $3 failed, saying \"$4\""
}

# Whether all 7 memory-limit and running-program checks ran in TREE, none
# skipped; their status is the workflow's, here only whether each ran.
all_ran() { # tree
  local out ran
  out=$(ctest --test-dir "$1" -R '^(Kinds/MemoryLimit|Checks/RunningProtection|StackProtector)\.' \
    --no-tests=error </dev/null 2>&1) || true
  ran=$(grep -cE '^ *[0-9]+/[0-9]+ Test +#' <<<"$out" || true)
  if grep -q 'did not run' <<<"$out" || ((ran != 7)); then
    echo "$out" | grep -E 'Skipped|Not Run|Test +#' || true
    echo "$1: of the 7 memory-limit and running-program checks, $ran ran, or some were skipped"
    return 1
  fi
  echo "$1: all 7 ran"
}
