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

# side_by_side JOBS LOGS NAME...: runs `side_by_side_job NAME` (a function
# of the caller's, run with errexit) for each NAME, JOBS at a time, with no
# standard input and its output in LOGS/NAME.log, which is shown whole as
# each one ends. Jobs side by side keep a small machine's processors busy
# through each one's serial parts (a configure, a link, one large unit).
# Returns 1, naming those that failed, once all have ended. Call it as a
# command of its own, not in an && or || list, where bash would turn the
# jobs' errexit off. Each job leaves
# its status in LOGS/NAME.status: bash's own wait -n can lose the status of
# a job that ends at the same moment as another.
side_by_side() {
  local jobs=$1 logs=$2 name status started=$SECONDS
  shift 2
  local running=() failed=() left=() pids=()
  mkdir -p "$logs"
  for name in "$@" ""; do
    while ((${#running[@]})) && { [[ -z $name ]] || ((${#running[@]} >= jobs)); }; do
      left=()
      for job in "${running[@]}"; do
        if [[ -s $logs/$job.status ]]; then
          status=$(<"$logs/$job.status")
          printf '\n--- %s (%s, ended at +%d s) ---\n' "$job" \
            "$( ((status)) && echo "FAILED, status $status" || echo passed)" $((SECONDS - started))
          cat "$logs/$job.log"
          ((status == 0)) || failed+=("$job")
        else
          left+=("$job")
        fi
      done
      running=("${left[@]}")
      ((${#running[@]} < jobs)) && [[ -n $name ]] || sleep 1
    done
    [[ -n $name ]] || break
    rm -f "$logs/$name.status"
    (
      set +e
      (
        set -e
        side_by_side_job "$name"
      ) </dev/null >"$logs/$name.log" 2>&1
      echo $? >"$logs/$name.status"
    ) &
    pids+=($!)
    running+=("$name")
  done
  # Only its own jobs: the caller may have others in the background.
  wait "${pids[@]}"
  ((${#failed[@]} == 0)) || { printf 'side by side: failed: %s\n' "${failed[*]}" >&2; return 1; }
}
