# shellcheck shell=bash
# SPDX-FileCopyrightText: 2027 the greet authors
#
# SPDX-License-Identifier: MIT

# Sourced by the checks that install greet into fresh, minimal Debian
# systems (.ci/check-release-install, check-archive-install), after
# .ci/check-common.sh: each system a directory $work/system.* made and run
# through .ci/debian-system, and all removed when the check ends.
: "${work:?}"

system=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)/debian-system

# A fresh system of SUITE (bookworm, trixie): sets root to its directory.
new_system() { # suite
  root=$(mktemp -d -p "$work" system.XXXXXX)
  "$system" make "$1" "$root"
}

# Each system through debian-system, which refuses one with mounts below.
remove_systems() {
  local dir
  for dir in "$work"/system.*; do
    [[ ! -d $dir ]] || "$system" remove "$dir" || true
  done
}
on_exit+=(remove_systems)

# Debian packages from Debian's archive, installed in a system, their log
# shown if that fails: apt_get_install ROOT MESSAGE PACKAGE...
apt_get_install() {
  local root=$1 message=$2
  shift 2
  # shellcheck disable=SC2016 # $@ is that of the shell in the system
  "$system" run "$root" bash -c 'apt-get update -q && DEBIAN_FRONTEND=noninteractive \
    apt-get install -y -q --no-install-recommends "$@"' apt-get "$@" </dev/null >"$work/apt-get.log" 2>&1 ||
    { tail -n 20 "$work/apt-get.log" >&2; fail "$message"; }
}
