# shellcheck shell=bash
# SPDX-FileCopyrightText: 2027 the greet authors
#
# SPDX-License-Identifier: MIT

# Sourced by the checks of the packages, the installs and the container
# image (.ci/check-package, check-release-install, check-archive-install,
# check-oci-image) and by their parts: how they fail and name their steps,
# their work directory, where they find the release, and how they show a
# broken input failing. The check sets check_name, the name each of its
# failures starts with, before it sources this.
: "${check_name:?}"

fail() { printf '%s: %s\n' "$check_name" "$*" >&2; exit 1; }
step() { printf '\n--> %s\n' "$*"; }

# The check's own directory, $work, removed on every way out, after the
# functions named in on_exit (the check's own clean-up) have run.
on_exit=()
work=$(mktemp -d)
remove_work() {
  local clean_up
  for clean_up in "${on_exit[@]}"; do
    "$clean_up" || true
  done
  rm -rf --one-file-system "$work"
}
trap remove_work EXIT

# The dist/ of the release in BUILD_RELEASE_DIR, for a check whose command
# line is [BUILD_RELEASE_DIR] (default build-release): sets dist.
release_dist() { # the check's arguments
  (($# <= 1)) || fail "usage: $0 [BUILD_RELEASE_DIR]"
  # shellcheck disable=SC2034 # dist is the check's
  dist=$(cd "${1:-build-release}/dist" 2>/dev/null && pwd) ||
    fail "${1:-build-release} holds no release (cmake --workflow --preset release)"
}

# A broken input shown failing: expect_failure WHAT EXPECTED COMMAND...
# runs COMMAND (in a subshell, so that a function's fail ends only it),
# which must fail with the fixed string EXPECTED on its standard error.
# WHAT says what is broken ("an image whose ...").
expect_failure() {
  local what=$1 expected=$2
  shift 2
  if ("$@") >"$work/broken.out" 2>"$work/broken.err"; then
    fail "passed $what"
  fi
  grep -qF -- "$expected" "$work/broken.err" ||
    fail "failed on $what, but not for that: $(cat "$work/broken.err")"
  echo "ok: $what fails: $(grep -F -m 1 -- "$expected" "$work/broken.err")"
}
