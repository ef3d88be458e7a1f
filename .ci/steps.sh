# shellcheck shell=bash
# SPDX-FileCopyrightText: 2026 the greet authors
#
# SPDX-License-Identifier: MIT

# Sourced by the CI scripts: step NAME starts a step and says what the one
# before it cost, in wall-clock seconds and in processor seconds (user and
# system, of the commands this shell waited for), so that a log shows where
# a run's time went on whatever machine ran it.

steps_clock_ticks=$(getconf CLK_TCK)
steps_name=""
# Put before every step's name (the fresh systems give their release).
steps_prefix=${steps_prefix-}
steps_started=$SECONDS
steps_cpu_started=0

# The processor time of this shell's waited-for children, in clock ticks:
# fields 16 and 17 of /proc/PID/stat (after the command name, 14 and 15).
steps_cpu_ticks() {
  local stat
  stat=$(</proc/$$/stat)
  read -r -a stat <<<"${stat##*) }"
  echo $((stat[13] + stat[14]))
}

# Says what the step just ended cost; called by step and at the end.
steps_report() {
  [[ -n $steps_name ]] || return 0
  local ticks
  ticks=$(($(steps_cpu_ticks) - steps_cpu_started))
  printf '<== %s: %d s, %d.%02d s of processor time\n' "$steps_name" $((SECONDS - steps_started)) \
    $((ticks / steps_clock_ticks)) $((ticks % steps_clock_ticks * 100 / steps_clock_ticks))
}

step() { steps_step "$@"; }
steps_step() {
  steps_report
  steps_name="$steps_prefix$*"
  steps_started=$SECONDS
  steps_cpu_started=$(steps_cpu_ticks)
  printf '\n==> %s (at %d s)\n' "$steps_name" "$SECONDS"
}
