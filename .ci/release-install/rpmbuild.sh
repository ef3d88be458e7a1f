# shellcheck shell=bash
# SPDX-FileCopyrightText: 2026 the greet authors
#
# SPDX-License-Identifier: MIT

# Sourced by .ci/check-release-install: the release's source RPM and its
# from-source spec, each built by rpmbuild as Fedora builds them
# (.ci/rpm-debuginfo.macros: debuginfo packages on), with --nodeps: Debian
# has no RPM database of its packages.
: "${dist:?}" "${here:?}" "${work:?}"

fedora=(--load "$here/rpm-debuginfo.macros")

# rpmbuild --rebuild makes the x86_64 package alone, with the greet of the
# x86_64 musl archive.
check_source_rpm_rebuilds() {
  local srpm rebuilt musl
  step "the source RPM rebuilds as Fedora builds it (debuginfo packages on): the same greet, no debuginfo package (rpmbuild --rebuild --nodeps: Debian has no RPM database of its packages)"
  srpm=("$dist"/greet-*-1.src.rpm)
  rpmbuild --rebuild --nodeps "${fedora[@]}" --define "_topdir $work/rpmbuild" "${srpm[0]}" </dev/null \
    >"$work/rebuild.log" 2>&1 || { tail -n 40 "$work/rebuild.log" >&2; fail "rpmbuild --rebuild failed"; }
  rebuilt=("$work"/rpmbuild/RPMS/x86_64/greet-[0-9]*.x86_64.rpm)
  [[ -f ${rebuilt[0]} ]] || fail "rpmbuild --rebuild made no x86_64 package"
  [[ $(find "$work/rpmbuild/RPMS" -name '*.rpm' | wc -l) == 1 ]] ||
    fail "rpmbuild --rebuild made more than the one package: $(find "$work/rpmbuild/RPMS" -name '*.rpm')"
  rpm -qp --queryformat '%{SOURCERPM}\n' "${rebuilt[0]}" | grep -qx "$(basename "${srpm[0]}")" ||
    fail "the rebuilt package does not name $(basename "${srpm[0]}")"
  musl=("$dist"/greet-*-x86_64-linux-musl.tar.gz)
  cmp <(rpm2cpio "${rebuilt[0]}" | cpio -i --quiet --to-stdout ./usr/bin/greet) \
    <(tar -xzOf "${musl[0]}" "$(basename "${musl[0]}" .tar.gz)/greet") ||
    fail "the rebuilt package's greet is not that of $(basename "${musl[0]}")"
  echo "ok: $(basename "${srpm[0]}") rebuilds into $(basename "${rebuilt[0]}") alone, with the greet of $(basename "${musl[0]}")"
}

# packaging/greet-from-source.spec, from the source tarball and the spec in
# it, as a distribution builds it: greet and its debuginfo package; the
# same spec installing with --strip must fail.
check_from_source_spec() {
  local srpm release_name tarball built debuginfo broken
  step "the from-source spec (packaging/greet-from-source.spec) builds as Fedora builds it, with its debuginfo package"
  srpm=("$dist"/greet-*-1.src.rpm)
  release_name=$(basename "${srpm[0]}" -1.src.rpm)
  tarball=("$dist/$release_name.tar.gz")
  mkdir -p "$work/from-source/SOURCES" "$work/from-source/SPECS"
  cp "${tarball[0]}" "$work/from-source/SOURCES/"
  tar -xzOf "${tarball[0]}" "$(basename "${tarball[0]}" .tar.gz)/packaging/greet-from-source.spec" \
    >"$work/from-source/SPECS/greet.spec"
  rpmbuild -bb --nodeps "${fedora[@]}" --define "_topdir $work/from-source" "$work/from-source/SPECS/greet.spec" \
    </dev/null >"$work/from-source.log" 2>&1 || { tail -n 40 "$work/from-source.log" >&2; fail "rpmbuild -bb greet-from-source.spec failed"; }
  built=("$work"/from-source/RPMS/*/greet-[0-9]*.rpm)
  [[ -f ${built[0]} ]] || fail "rpmbuild -bb greet-from-source.spec made no package"
  debuginfo=("$work"/from-source/RPMS/*/greet-debuginfo-*.rpm)
  [[ -f ${debuginfo[0]} ]] || fail "rpmbuild -bb greet-from-source.spec made no greet-debuginfo package"
  rpm -qlp "${debuginfo[0]}" | grep -q '^/usr/lib/debug/.*\.debug$' ||
    fail "$(basename "${debuginfo[0]}") holds no debugging information"
  echo "ok: greet-from-source.spec builds $(basename "${built[0]}") and $(basename "${debuginfo[0]}")"
  # ...and the check fails on a spec that strips the program itself, which
  # leaves find-debuginfo nothing to split out (the tests are not run: the
  # failure comes after them).
  broken=$work/broken-spec
  mkdir -p "$broken/SOURCES" "$broken/SPECS"
  cp "${tarball[0]}" "$broken/SOURCES/"
  sed 's/^\(DESTDIR=.* cmake --install rpm-build\)$/\1 --strip/' "$work/from-source/SPECS/greet.spec" >"$broken/SPECS/greet.spec"
  grep -q -- '--strip$' "$broken/SPECS/greet.spec" || fail "could not break greet-from-source.spec with --strip"
  if rpmbuild -bb --nodeps --nocheck "${fedora[@]}" --define "_topdir $broken" "$broken/SPECS/greet.spec" \
    </dev/null >"$work/broken-rebuild.log" 2>&1; then
    fail "a spec that strips greet itself built its debuginfo package"
  fi
  grep -q 'Empty %files file .*debugfiles.list' "$work/broken-rebuild.log" ||
    fail "the broken spec failed, but not for its debuginfo: $(tail -n 5 "$work/broken-rebuild.log")"
  echo "ok: a spec that installs with --strip fails: $(grep -m 1 'Empty %files file' "$work/broken-rebuild.log")"
}
