# shellcheck shell=bash
# SPDX-FileCopyrightText: 2026 the greet authors
#
# SPDX-License-Identifier: MIT

# Sourced by tests/mutants/run: each mutant put into the copy's main.cpp
# ($src/main.cpp; $original is the unchanged text), greet rebuilt in $build,
# the suite run, and the outcome printed and counted. $check_equivalent
# says whether the mutants marked equivalent run too.

# shellcheck source=tests/mutants/table.sh
source "$(dirname "${BASH_SOURCE[0]}")/table.sh"

killed=0 survived=0 equivalent=0 errors=0

# Prints an error line, "error     WHAT: MESSAGE", and counts it.
count_error() { # what message
  printf 'error     %s: %s\n' "$1" "$2"
  errors=$((errors + 1))
}

# Judges the table line LINE, at WHERE (mutants.txt:NUMBER): checks it,
# then runs the mutant unless it is marked equivalent and not checked.
judge_line() { # line where
  : "${check_equivalent:?}"
  read_mutant "$1" "$2" || return 0
  text_once "$2" || return 0
  if [[ -n $note ]] && ! $check_equivalent; then
    printf 'equivalent %s: %s\n' "$name" "${note#equivalent: }"
    equivalent=$((equivalent + 1))
    return 0
  fi
  run_mutant "$2"
}

# Puts the mutant into the copy's main.cpp, rebuilds greet and runs the
# suite: the mutant is killed when a test fails.
run_mutant() { # where
  : "${original?}" "${src:?}" "${build:?}" "${log:?}"
  local where=$1 tests
  printf '%s' "${original%%"$from"*}$to${original#*"$from"}" >"$src/main.cpp"
  if ! quiet cmake --build "$build" --target greet; then
    count_error "$name ($where)" "does not build"
    tail_of "$log"
    return 0
  fi
  if ! [[ $build/greet -nt $src/main.cpp ]]; then
    count_error "$name ($where)" "the build did not remake greet from the changed main.cpp"
    return 0
  fi
  if run_suite; then
    if [[ -n $note ]]; then
      printf 'equivalent %s: survives, as marked\n' "$name"
      equivalent=$((equivalent + 1))
    else
      printf 'survived  %s\n' "$name"
      tail_of "$log" 4
      survived=$((survived + 1))
    fi
  elif tests=$(failed_tests); then
    if [[ -n $note ]]; then
      count_error "$name ($where)" "marked equivalent, but killed by $tests"
    else
      printf 'killed    %s by %s\n' "$name" "$tests"
      killed=$((killed + 1))
    fi
  else
    count_error "$name ($where)" "ctest failed without a failing test"
    tail_of "$log"
  fi
}
