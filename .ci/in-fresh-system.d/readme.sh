# shellcheck shell=bash disable=SC2154 # logs: .ci/in-fresh-system's
# SPDX-FileCopyrightText: 2026 the greet authors
#
# SPDX-License-Identifier: MIT

# The README's lines, run as written, sourced by .ci/in-fresh-system.

# The README's one sh line that installs PACKAGE with apt-get install -y.
readme_install_line() { # package
  local lines
  lines=$(awk -v package="$1" '/^apt-get install -y / {
      for (i = 4; i <= NF && $i !~ /^#/; i++) if ($i == package) { print; next } }' README.md)
  [[ -n $lines ]] || fail "README.md has no 'apt-get install -y ...' line that installs $1"
  (($(wc -l <<<"$lines") == 1)) || fail "README.md has more than one install line with $1: $lines"
  printf '%s\n' "$lines"
}
# A README section's first sh block, as written.
readme_command() { # heading
  local command
  command=$(awk -v heading="$1" '
    $0 == heading { found = 1; next }
    found && /^## / { exit }
    found && /^```sh$/ { block = 1; next }
    block && /^```$/ { exit }
    block { print }' README.md)
  [[ -n $command ]] || fail "README.md has no sh block under '$1'"
  printf '%s\n' "$command"
}
# Runs a line of the README as it is written.
as_written() { # line
  printf '$ %s\n' "$1"
  bash -euo pipefail -c "$1" </dev/null
}

# Step 1, and step 2's install line: what the README tells a newcomer to
# do first.
readme_steps() {
  step "README: the install line for the build and the tests"
  as_written "$(readme_install_line g++)" || fail "the README's install line failed"

  step "README: the run command"
  as_written "$(readme_command "## Build and run")" | tee "$logs/readme-run.log" ||
    fail "the README's run command failed"
  [[ $(tail -c 5 "$logs/readme-run.log") == Hello ]] || fail "the README's run command did not end with Hello"

  step "README: the test command"
  as_written "$(readme_command "## Test")" || fail "the README's test command failed"

  step "README: the install line for the Clang build"
  as_written "$(readme_install_line clang)" || fail "the README's Clang install line failed"
}
