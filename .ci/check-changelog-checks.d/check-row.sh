# shellcheck shell=bash disable=SC2154 # repo, work, expect and refusal: .ci/check-changelog-checks's
# SPDX-FileCopyrightText: 2027 the greet authors
#
# SPDX-License-Identifier: MIT

# A row judged, sourced by .ci/check-changelog-checks.

check_row() { # name dir: runs the check and the release in dir, against expect and refusal
  local name=$1 dir=$2 out status said
  status=0
  out=$("$repo/.ci/check-changelog" "$dir" 2>&1 </dev/null) || status=$?
  if [[ $expect == changelog:\ ok:* || $expect == changelog:\ skipped:* ]]; then
    ((status == 0)) || fail "$name: the check failed (status $status): $out"
  else
    ((status != 0)) || fail "$name: the check passed: $out"
  fi
  [[ $out == *"$expect"* ]] || fail "$name: the check said '$out', not '$expect'"
  said=passes
  ((status == 0)) || said=fails
  [[ $out != *"changelog: skipped:"* ]] || said=skips
  echo "ok: $name: $said: $out"
  [[ -n ${refusal-} ]] || return 0
  status=0
  out=$(env -u GREET_SIGNING_KEY /usr/bin/python3 -B "$dir/release/make_release.py" "$work/release-$name" \
    2>&1 </dev/null) || status=$?
  ((status != 0)) || fail "$name: the release did not stop"
  [[ $out == *"$refusal"* ]] || fail "$name: the release said '$out', not '$refusal'"
  echo "ok: $name: the release stops: $out"
}
