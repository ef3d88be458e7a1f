# shellcheck shell=bash disable=SC2154 # me and cache_root are .ci/debian-system's
# SPDX-FileCopyrightText: 2027 the greet authors
#
# SPDX-License-Identifier: MIT

# The .debs downloaded in the systems, shared between them, sourced by
# .ci/debian-system: `run` lends the system every .deb kept so far (hard
# links into its /var/cache/apt/archives, where apt looks before it
# downloads), and on the way out keeps the ones the system got since. Only
# downloads are shared: what a system installs is what its apt chooses, as
# on a newcomer's machine.
#
# apt checks only the size of a .deb it finds there, not its hash, so a
# .deb is kept only if its SHA256 is the one the system's own index (signed,
# and checked by its apt-get update) gives for its name (package, version,
# architecture), which stands for one file in Debian's archive, whatever
# the suite.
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
    # Those it lacks: a system run again still has the ones lent before.
    local lacking=()
    mapfile -t lacking < <(comm -23 <(cd "$debs_dir" && find . -maxdepth 1 -name '*.deb' -printf '%f\n' | sort) \
      <(cd "$archives" && find . -maxdepth 1 -name '*.deb' -printf '%f\n' | sort))
    if ((${#lacking[@]})) && ! (cd "$debs_dir" && ln -t "$archives" -- "${lacking[@]}" 2>/dev/null); then
      printf '%s: run: note: cannot link the kept .debs into %s: it downloads them\n' "$me" "$archives" >&2
    fi
  ) 9>"$debs_lock" || fail "run: lending the kept .debs failed"
}

# The SHA256 the system's index gives each of the .debs named, as "NAME
# HASH" lines (NAME as apt names the file: the epoch's colon as %3a).
index_hashes() { # dir deb-name...
  local dir=$1 name rest specs=()
  shift
  for name in "$@"; do
    rest=${name#*_}
    rest=${rest%_*}
    specs+=("${name%%_*}=${rest//%3a/:}")
  done
  chroot "$dir" /usr/bin/env -i PATH=/usr/bin:/bin apt-cache show "${specs[@]}" 2>/dev/null |
    awk '/^Package: / { p = $2 } /^Version: / { v = $2; gsub(/:/, "%3a", v) }
      /^Architecture: / { a = $2 } /^SHA256: / { print p "_" v "_" a ".deb", $2 }'
}

# Keeps the .debs the system downloaded that the cache lacks, each checked
# against the system's index first. Never fails the run: the cache only
# saves downloads.
debs_keep() { # dir
  local archives=$1/var/cache/apt/archives deb name hash new=() kept=0
  local -A wanted=()
  [[ -d $debs_dir ]] || return 0
  for deb in "$archives"/*.deb; do
    [[ -f $deb && ! -e $debs_dir/${deb##*/} ]] && new+=("${deb##*/}")
  done
  ((${#new[@]})) || return 0
  while read -r name hash; do wanted[$name]=$hash; done < <(index_hashes "$1" "${new[@]}")
  (
    flock 9
    while read -r hash deb; do
      name=${deb##*/}
      [[ ${wanted[$name]-} == "$hash" && ! -e $debs_dir/$name ]] || continue
      # A link where it can, else a copy moved into place whole.
      ln "$deb" "$debs_dir/$name" 2>/dev/null ||
        { cp "$deb" "$debs_dir/.new.$$" && mv -f "$debs_dir/.new.$$" "$debs_dir/$name"; } || exit 1
      kept=$((kept + 1))
    done < <(sha256sum -- "${new[@]/#/$archives/}")
    printf '%s: run: kept %d of its %d new .debs (%s)\n' "$me" "$kept" "${#new[@]}" "$debs_dir" >&2
  ) 9>"$debs_lock" || printf '%s: run: note: keeping the .debs of %s failed\n' "$me" "$1" >&2
}
