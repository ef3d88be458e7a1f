# shellcheck shell=bash
# SPDX-FileCopyrightText: 2026 the greet authors
#
# SPDX-License-Identifier: MIT

# Sourced by .ci/check-release-install: Debian 13's lintian on the release's
# amd64 package, in a Debian 13 system. Debian 13's lintian knows
# Static-Built-Using, which Debian 12's does not (release/lintian-deb):
# there it must find nothing at all in the package, and fail on the same
# package with a field it does not know.
: "${dist:?}" "${system:?}" "${work:?}"

check_lintian() { # root (a Debian 13 system)
  local root=$1
  step "Debian 13's lintian on the amd64 package: no tag, pedantic and informational ones too"
  cp "$dist"/greet_*_amd64.deb "$root/tmp/"
  apt_get_install "$root" "lintian did not install in the Debian 13 system" lintian
  "$system" run "$root" bash -c 'lintian --version && lintian -I --pedantic \
    --fail-on error,warning,info,pedantic /tmp/greet_*_amd64.deb' </dev/null ||
    fail "Debian 13's lintian finds something in the amd64 package (above)"
  # ...and it fails on a package whose field it does not know: the same one,
  # with Static-Built-Use in place of Static-Built-Using.
  dpkg-deb -R "$dist"/greet_*_amd64.deb "$work/deb-tree"
  sed -i 's/^Static-Built-Using:/Static-Built-Use:/' "$work/deb-tree/DEBIAN/control"
  mkdir -p "$root/tmp/changed"
  dpkg-deb --root-owner-group -b "$work/deb-tree" "$root/tmp/changed/greet.deb" >/dev/null
  if "$system" run "$root" lintian -I --pedantic --fail-on error,warning,info,pedantic \
    /tmp/changed/greet.deb </dev/null >"$work/lintian-changed.log" 2>&1; then
    cat "$work/lintian-changed.log"
    fail "Debian 13's lintian passed a package with a field it does not know"
  fi
  grep -F 'unknown-field Static-Built-Use' "$work/lintian-changed.log" ||
    fail "Debian 13's lintian failed on the changed package, but not for its field: $(cat "$work/lintian-changed.log")"
  echo "ok: Debian 13's lintian finds nothing in the amd64 package, and fails on one with an unknown field"
}
