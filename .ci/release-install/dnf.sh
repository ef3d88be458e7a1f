# shellcheck shell=bash
# SPDX-FileCopyrightText: 2026 the greet authors
#
# SPDX-License-Identifier: MIT

# Sourced by .ci/check-release-install: greet installed with Debian's dnf,
# from the host, into a fresh system (--installroot), from the release's
# dist/rpm/ with every signature checked, and as the README installs the
# downloaded package; unsigned packages and a missing key are refused.
: "${dist:?}" "${key:?}" "${work:?}"

# dnf in the system at $root, with greet's repository at REPOSITORY.
dnf_from() { # repository dnf-arguments...
  local repo=$1
  shift
  dnf --installroot="$root" --releasever=13 --setopt=reposdir=/dev/null \
    --disableplugin='*' --nodocs -y --repofrompath="greet,file://$repo" \
    --setopt=greet.gpgcheck=1 --setopt=greet.repo_gpgcheck=1 \
    --setopt=greet.gpgkey="file://$key" "$@" </dev/null
}

# dnf in the system at $root, checking a local package's signature.
dnf_local() { # dnf-arguments...
  dnf --installroot="$root" --releasever=13 --setopt=reposdir=/dev/null --disableplugin='*' \
    --nodocs -y --setopt=localpkg_gpgcheck=1 "$@" </dev/null
}

check_dnf_installs() { # root (a fresh Debian 13 system)
  local root=$1 unsigned imported local_rpm
  dnf_from "$dist/rpm" install greet
  rpm --root "$root" -q greet
  rpm --root "$root" -V greet || fail "rpm -V finds the installed greet changed or unsatisfied"
  greets "$root"
  echo "ok: greet installed with dnf (gpgcheck=1, repo_gpgcheck=1), and greets"
  # A package without its signature must be refused.
  unsigned=$work/unsigned
  cp -a "$dist/rpm" "$unsigned"
  rpmsign --delsign "$unsigned"/greet-*.x86_64.rpm >/dev/null
  createrepo_c --quiet --update "$unsigned" </dev/null
  rpm --root "$root" -e greet
  # Its repository is not signed anew: only the package's own check is tested.
  if dnf_from "$unsigned" --setopt=greet.repo_gpgcheck=0 install greet >"$work/unsigned.log" 2>&1; then
    fail "dnf installed an unsigned greet with gpgcheck=1"
  fi
  grep -m 1 -i -E 'not signed|signature|gpg' "$work/unsigned.log" ||
    fail "dnf refused the unsigned package, but not for its signature: $(cat "$work/unsigned.log")"
  echo "ok: dnf refuses an unsigned greet"
  # The README's install of the downloaded package, which dnf checks only
  # when told to (localpkg_gpgcheck is off by default): refused while the
  # release's key is not imported, installed once it is.
  for imported in $(rpm --root "$root" -q gpg-pubkey 2>/dev/null || true); do
    rpm --root "$root" -e "$imported"
  done
  local_rpm=("$dist"/greet-*-1.x86_64.rpm)
  if dnf_local install "${local_rpm[0]}" >"$work/local.log" 2>&1; then
    fail "dnf --setopt=localpkg_gpgcheck=1 installed greet without the release's key"
  fi
  grep -m 1 -E 'Public key for .* is not installed|GPG check FAILED' "$work/local.log" ||
    fail "dnf refused the local package, but not for its key: $(cat "$work/local.log")"
  rpm --root "$root" --import "$key"
  dnf_local install "${local_rpm[0]}"
  greets "$root"
  echo "ok: dnf install --setopt=localpkg_gpgcheck=1 ./$(basename "${local_rpm[0]}") checks the signature, and greets"
}
