# shellcheck shell=bash
# SPDX-FileCopyrightText: 2026 the greet authors
#
# SPDX-License-Identifier: MIT

# Sourced by bench/run.sh: what its parts share.

# A message on standard error, in the benchmark's name.
warn() { echo "bench/run.sh: $*" >&2; }

# The message, then an exit with STATUS (2 for a wrong command line).
die() { # status message...
  local status=$1
  shift
  warn "$@"
  exit "$status"
}

# One field of a build tree's greet-build.json (release/build_info.py).
build_info() { python3 -B release/build_info.py "$1" "$2"; }

# A line on one file: its name, its size and what it is.
file_line() { # file what
  echo "$1: $(stat -c %s "$1") bytes, $2"
}
