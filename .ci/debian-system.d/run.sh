# shellcheck shell=bash disable=SC2154 # me and cache_root are .ci/debian-system's
# SPDX-FileCopyrightText: 2026 the greet authors
#
# SPDX-License-Identifier: MIT

# `.ci/debian-system run DIR CMD...`, sourced by .ci/debian-system: CMD as
# root in DIR's system, with /proc, its own /dev and /dev/pts mounted and
# the kept .debs lent (.ci/debian-system.d/debs.sh), all undone on the way
# out by the exit trap.

# The system `run` mounts things in; the exit trap unmounts what is below it.
run_dir=""

cmd_run() { # dir cmd...
  local dir=$1
  shift
  (($#)) || usage
  [[ -x $dir/bin/sh ]] || fail "run: $dir is not a system made by '$me make'"
  dir=$(realpath "$dir")
  [[ -z $(mounts_below "$dir") ]] || fail "run: something is already mounted below $dir"
  run_dir=$dir

  # Unmounts everything below dir, after ending what the command left running
  # there (a daemon it started would keep the mounts busy).
  trap cleanup EXIT
  trap 'exit 130' INT
  trap 'exit 143' TERM

  mount -t proc proc "$dir/proc" || fail "run: mounting /proc in $dir failed"
  mount -t tmpfs -o mode=0755,nosuid,size=64m dev "$dir/dev" || fail "run: mounting /dev in $dir failed"
  local node major minor
  while read -r node major minor; do
    mknod -m 0666 "$dir/dev/$node" c "$major" "$minor" || fail "run: making /dev/$node in $dir failed"
  done <<<$'null 1 3\nzero 1 5\nfull 1 7\nrandom 1 8\nurandom 1 9\ntty 5 0'
  mkdir -p "$dir/dev/pts" "$dir/dev/shm"
  mount -t devpts -o newinstance,ptmxmode=0666,mode=0620,gid=5 devpts "$dir/dev/pts" ||
    fail "run: mounting /dev/pts in $dir failed"
  ln -s pts/ptmx "$dir/dev/ptmx"
  ln -s /proc/self/fd "$dir/dev/fd"
  ln -s /proc/self/fd/0 "$dir/dev/stdin"
  ln -s /proc/self/fd/1 "$dir/dev/stdout"
  ln -s /proc/self/fd/2 "$dir/dev/stderr"
  mount -t tmpfs -o mode=1777,nosuid,nodev shm "$dir/dev/shm" || fail "run: mounting /dev/shm in $dir failed"
  # The host's name servers, for apt in the system.
  [[ -e /etc/resolv.conf ]] && cp -L /etc/resolv.conf "$dir/etc/resolv.conf"
  debs_lend "$dir"

  local -a env=(HOME=/root PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin LANG=C.UTF-8)
  local name
  for name in ${DEBIAN_SYSTEM_ENV-}; do
    [[ -v $name ]] && env+=("$name=${!name}")
  done
  local status=0
  chroot "$dir" /usr/bin/env -i "${env[@]}" "$@" || status=$?
  return "$status"
}

# Unmounts everything below run_dir, after ending what the command left
# running there (a daemon it started would keep the mounts busy) and keeping
# the .debs it downloaded. The exit trap of `run`: it keeps the command's
# status, or makes it 1 if something stays mounted.
cleanup() {
  local status=$? pid target killed=false
  set +e
  [[ -n $run_dir ]] || exit "$status"
  for pid in /proc/[0-9]*; do
    pid=${pid#/proc/}
    if [[ $(readlink "/proc/$pid/root" 2>/dev/null) == "$run_dir" ]]; then
      kill -KILL "$pid" 2>/dev/null && killed=true
    fi
  done
  $killed && sleep 0.5
  debs_keep "$run_dir"
  while read -r target; do
    [[ -n $target ]] || continue
    umount "$target" || status=1
  done < <(mounts_below "$run_dir")
  if [[ -n $(mounts_below "$run_dir") ]]; then
    printf '%s: run: still mounted below %s:\n%s\n' "$me" "$run_dir" "$(mounts_below "$run_dir")" >&2
    ((status != 0)) || status=1
  fi
  exit "$status"
}
