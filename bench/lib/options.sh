# shellcheck shell=bash
# SPDX-FileCopyrightText: 2026 the greet authors
#
# SPDX-License-Identifier: MIT

# Sourced by bench/run.sh: its command line (see its header) and
# GREET_BENCH_EXTRA.

# Sets steps and twin (0 or 1), order_options (for the benchmark program),
# extra (the rows of --also, each "-- NAME PATH") and rounds.
# shellcheck disable=SC2034 # they are read by bench/run.sh and bench/lib/rows.sh
parse_options() {
  steps=0
  twin=0
  order_options=()
  extra=()
  while (($#)); do
    case $1 in
      --steps) steps=1 ;;
      --twin) twin=1 ;;
      --rotate) order_options+=(--rotate) ;;
      --seed)
        [[ $# -ge 2 && $2 =~ ^[0-9]+$ ]] || die 2 "--seed takes a number"
        order_options+=(--seed "$2")
        shift
        ;;
      --also)
        [[ $# -ge 3 ]] || die 2 "--also takes a NAME and a PATH"
        extra+=(-- "$2" "$3")
        shift 2
        ;;
      -*)
        echo "usage: bash bench/run.sh [--steps] [--twin] [--rotate] [--seed N] [--also NAME PATH]... [ROUNDS]" >&2
        exit 2
        ;;
      *) break ;;
    esac
    shift
  done
  rounds=${1:-5000}
}

# Adds the rows of GREET_BENCH_EXTRA ("NAME=PATH ...") to extra, and makes
# each row's path absolute, from where the script was started; each must
# be an executable file.
read_extra_rows() {
  : "${start_dir:?}"
  local item i path
  for item in ${GREET_BENCH_EXTRA:-}; do
    [[ $item == ?*=?* ]] || die 2 "GREET_BENCH_EXTRA: \"$item\" is not NAME=PATH"
    extra+=(-- "${item%%=*}" "${item#*=}")
  done
  for ((i = 2; i < ${#extra[@]}; i += 3)); do
    path=${extra[i]}
    [[ $path == /* ]] || path=$start_dir/$path
    [[ -f $path && -x $path ]] || die 1 "${extra[i]} (row \"${extra[i - 1]}\") is not an executable file"
    extra[i]=$path
  done
}
