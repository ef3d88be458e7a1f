# shellcheck shell=bash
# SPDX-FileCopyrightText: 2026 the greet authors
#
# SPDX-License-Identifier: MIT

# Sourced by tests/mutants/run: running a command, the suite above all, in
# the copy's build tree $build, with its output in $log, and reading it.

# The checks of the built file (Binary.*, Layout.*), left out (see the
# runner), and of the protections of the running program, which the link
# gives, not main.cpp.
not_behaviour='^(Binary|Layout|Checks/RunningProtection|StackProtector)\.'

# Runs a command with its output, standard error too, in $log.
quiet() {
  : "${log:?}"
  "$@" >"$log" 2>&1
}

# The last lines of a log, indented under the mutant's line.
tail_of() { tail -n "${2:-8}" "$1" | sed 's/^/    /'; }

# Runs the suite in the copy's build tree; its output goes to $log.
run_suite() {
  : "${build:?}"
  quiet ctest --test-dir "$build" --no-tests=error -E "$not_behaviour" --output-on-failure
}

# The tests ctest lists as failed in $log, the first few by name.
failed_tests() {
  local -a names
  mapfile -t names < <(sed -n '/^The following tests FAILED:/,$ s/^[[:space:]]*[0-9]* - \(.*\) ([^()]*)$/\1/p' "$log" |
    sed 's/  *# GetParam() = .*//')
  ((${#names[@]})) || return 1
  local shown=("${names[@]:0:3}")
  local text
  text=$(printf '%s, ' "${shown[@]}")
  text=${text%, }
  ((${#names[@]} <= 3)) || text+=" and $((${#names[@]} - 3)) more"
  printf '%s' "$text"
}
