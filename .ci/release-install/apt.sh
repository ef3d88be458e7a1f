# shellcheck shell=bash
# SPDX-FileCopyrightText: 2026 the greet authors
#
# SPDX-License-Identifier: MIT

# Sourced by .ci/check-release-install: greet installed with APT from the
# release's dist/apt/, signed by the published key ($key), into a fresh
# system, and that system's apt refusing a Release text changed under the
# same signature.
: "${dist:?}" "${key:?}" "${system:?}" "${work:?}"

# Only the release's repository: the system's own sources are left out.
only_greet=(-o Dir::Etc::SourceList=/dev/null -o Dir::Etc::SourceParts=/etc/apt/sources.list.d)

# dist/apt/ as the system's one source, and apt-get install greet from it.
apt_install() { # suite root
  mkdir -p "$2/srv/greet" "$2/etc/apt/keyrings"
  cp -a "$dist/apt" "$2/srv/greet/"
  install -m 644 "$key" "$2/etc/apt/keyrings/greet.asc"
  cat >"$2/etc/apt/sources.list.d/greet.sources" <<'EOF'
Types: deb
URIs: file:/srv/greet/apt
Suites: stable
Components: main
Signed-By: /etc/apt/keyrings/greet.asc
EOF
  "$system" run "$2" apt-get "${only_greet[@]}" update </dev/null
  "$system" run "$2" apt-get "${only_greet[@]}" install -y --no-install-recommends greet </dev/null
  "$system" run "$2" dpkg-query -W -f='${Package} ${Version} ${Status}\n' greet </dev/null |
    grep -qx "greet $(dpkg-deb -f "$dist"/greet_*_amd64.deb Version) install ok installed" ||
    fail "dpkg does not have greet installed in $1"
  greets "$2"
  echo "ok: greet installed with apt in $1, and greets"
}

# A changed Release text under the same signature must be refused.
check_apt_refuses_changed_release() { # root (where apt_install ran)
  local root=$1
  sed -i '0,/^Label: greet$/s//Label: gReet/' "$root/srv/greet/apt/dists/stable/InRelease"
  rm -rf "$root/var/lib/apt/lists/"*
  if "$system" run "$root" apt-get "${only_greet[@]}" update </dev/null >"$work/tampered.log" 2>&1 &&
    ! grep -q '^[EW]: ' "$work/tampered.log"; then
    fail "apt-get update took an InRelease with a bad signature"
  fi
  grep -m 1 -E 'NO_PUBKEY|BADSIG|not signed|signature|Signature' "$work/tampered.log" ||
    fail "apt-get update failed on the tampered InRelease, but not for its signature: $(cat "$work/tampered.log")"
  echo "ok: apt refuses an InRelease whose signature does not match"
}
