# shellcheck shell=bash disable=SC2154 # me and cache_root are .ci/debian-system's
# SPDX-FileCopyrightText: 2026 the greet authors
#
# SPDX-License-Identifier: MIT

# `.ci/debian-system make SUITE DIR`, sourced by .ci/debian-system: a copy
# of the suite's base system of the day, made with debootstrap once.

cmd_make() { # suite dir
  local suite=$1 dir=$2 cache=$cache_root base day lock
  [[ $suite =~ ^[a-z][a-z0-9-]*$ ]] || fail "make: '$suite' is not a suite name"
  command -v debootstrap >/dev/null || fail "make: debootstrap is not installed (Debian: debootstrap)"
  if [[ -e $dir ]] && [[ -n $(ls -A "$dir") ]]; then
    fail "make: $dir exists and is not empty"
  fi
  day=$(date -u +%Y%m%d)
  base=$cache/$suite-$day
  mkdir -p "$cache" || fail "make: cannot make the cache directory $cache"
  lock=$cache/$suite.lock
  (
    # One debootstrap per suite at a time; a second `make` waits and copies.
    flock 9
    if [[ ! -f $base/.complete ]]; then
      local new=$cache/.new-$suite-$day.$$
      rm -rf --one-file-system "$new"
      printf '%s: debootstrap --variant=minbase %s (the base for today, into %s)\n' "$me" "$suite" "$base" >&2
      # debootstrap leaves its log in the target's debootstrap/ on failure.
      if ! debootstrap --variant=minbase "$suite" "$new" ${DEBOOTSTRAP_MIRROR:+"$DEBOOTSTRAP_MIRROR"} \
        >"$cache/$suite-$day.log" 2>&1; then
        tail -n 20 "$cache/$suite-$day.log" >&2
        [[ -f $new/debootstrap/debootstrap.log ]] && tail -n 20 "$new/debootstrap/debootstrap.log" >&2
        [[ -z $(mounts_below "$new") ]] && rm -rf --one-file-system "$new"
        fail "make: debootstrap of $suite failed (is Debian's archive reachable? log: $cache/$suite-$day.log)"
      fi
      [[ -z $(mounts_below "$new") ]] || fail "make: debootstrap left mounts below $new"
      # The system's own package lists are made again by whoever uses it.
      rm -rf "$new"/var/lib/apt/lists/* "$new"/var/cache/apt/archives/*.deb
      touch "$new/.complete"
      rm -rf --one-file-system "$base"
      mv "$new" "$base"
      # Older days' bases of this suite are stale now.
      find "$cache" -mindepth 1 -maxdepth 1 -type d -name "$suite-*" ! -name "$suite-$day" \
        -exec rm -rf --one-file-system {} +
    fi
    mkdir -p "$dir" || fail "make: cannot make $dir"
    cp -a --reflink=auto "$base/." "$dir/" || fail "make: copying the $suite base into $dir failed"
    rm -f "$dir/.complete"
  ) 9>"$lock" || exit 1
  unsafe_io "$dir"
  printf '%s: %s is a fresh %s system\n' "$me" "$dir" "$suite" >&2
}

# The system is thrown away after its run, so no crash needs to find its
# files on disk: its dpkg skips the fsync of every file it unpacks.
unsafe_io() { # dir
  local config=$1/etc/dpkg/dpkg.cfg.d/greet-ci-unsafe-io
  printf '%s\n' "# A throwaway CI system (.ci/debian-system): no fsync for what dpkg unpacks." \
    force-unsafe-io >"$config" || fail "make: cannot write $config"
}
