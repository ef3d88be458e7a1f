# shellcheck shell=bash disable=SC2154 # logs and tarball: .ci/in-fresh-system's
# SPDX-FileCopyrightText: 2026 the greet authors
#
# SPDX-License-Identifier: MIT

# Step 7, from the source release, sourced by .ci/in-fresh-system:
# release/distcheck of it, and the mutation check from it unpacked, where
# there is no git work tree and no git.
tarball_checks() {
  local work source_tree
  step "release/distcheck $(basename "$tarball")"
  work=$(mktemp -d /tmp/greet-fresh.XXXXXX)
  tar -C "$work" -xzf "$tarball"
  source_tree=$(find "$work" -mindepth 1 -maxdepth 1 -type d -name 'greet-*')
  [[ -n $source_tree ]] || fail "$tarball holds no greet-VERSION directory"
  (cd "$work" && bash "$source_tree/release/distcheck" "$tarball") || fail "distcheck failed"

  step "the mutation check, from the unpacked $(basename "$tarball")"
  ! command -v git >/dev/null || fail "git is installed here, so this would not show the check needs none"
  chmod -R a-w "$source_tree"
  (cd "$work" && bash "$source_tree/tests/mutants/run") </dev/null | tee "$logs/mutants.log" ||
    fail "the mutation check failed"
  chmod -R u+w "$work" && rm -rf "$work"
}
