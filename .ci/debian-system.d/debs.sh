# shellcheck shell=bash disable=SC2154 # me and cache_root are .ci/debian-system's
# SPDX-FileCopyrightText: 2027 the greet authors
#
# SPDX-License-Identifier: MIT

# The .debs downloaded in the systems, shared between them, sourced by
# .ci/debian-system: `run` lends the system every .deb kept so far (hard
# links into its /var/cache/apt/archives, where apt looks before it
# downloads), and on the way out keeps the ones the system got since. Only
# downloads are shared: what a system installs is what its apt chooses, as
# on a newcomer's machine. apt moves a .deb there only once its hash matches
# the suite's signed index, and a name (package, version, architecture)
# stands for one file in Debian's archive, so any suite may use it.
#
# Each system has its archives directory of its own, not one mounted for
# all: apt locks that directory without waiting, so two systems installing
# at once in one directory would fail. The .debs of a month are kept in
# $cache_root/debs-YYYYMM; older months' are deleted when a new one starts.

debs_lock=$cache_root/debs.lock
debs_dir=$cache_root/debs-$(date -u +%Y%m)

# Lends the system the .debs kept so far (hard links: no copying). On
# another file system than the cache's, the system downloads them anew.
debs_lend() { # dir
  local archives=$1/var/cache/apt/archives
  mkdir -p "$cache_root" "$archives" || fail "run: cannot make $cache_root or $archives"
  (
    flock 9
    if [[ ! -d $debs_dir ]]; then
      find "$cache_root" -mindepth 1 -maxdepth 1 -type d -name 'debs-*' -exec rm -rf --one-file-system {} +
      mkdir -p "$debs_dir"
    fi
    find "$debs_dir" -maxdepth 1 -name '*.deb' -exec ln -t "$archives" {} + 2>/dev/null ||
      printf '%s: run: note: cannot link the kept .debs into %s: it downloads them\n' "$me" "$archives" >&2
  ) 9>"$debs_lock" || fail "run: lending the kept .debs failed"
}

# Keeps the .debs the system has that the cache lacks (or holds another
# file of the same name, which the system's apt then replaced). Never fails
# the run: the cache only saves downloads.
debs_keep() { # dir
  local archives=$1/var/cache/apt/archives deb name
  [[ -d $debs_dir ]] || return 0
  (
    flock 9
    for deb in "$archives"/*.deb; do
      [[ -f $deb ]] || continue
      name=${deb##*/}
      [[ $deb -ef $debs_dir/$name ]] && continue
      # A link where it can, else a copy moved into place whole.
      ln -f "$deb" "$debs_dir/$name" 2>/dev/null ||
        { cp "$deb" "$debs_dir/.new.$$" && mv -f "$debs_dir/.new.$$" "$debs_dir/$name"; } || exit 1
    done
  ) 9>"$debs_lock" || printf '%s: run: note: keeping the .debs of %s failed\n' "$me" "$1" >&2
}
