# shellcheck shell=bash disable=SC2154 # variables read across the parts of runtimes/build-musl
# SPDX-FileCopyrightText: 2027 the greet authors
#
# SPDX-License-Identifier: MIT

# Sourced by runtimes/build-musl: fetch_source, which gives Debian's source
# package unpacked with Debian's patches, and how each package is unpacked.

# Fetches a source package (apt checks it against the archive's signed
# index) and unpacks it with Debian's patches into sources/NAME_VERSION,
# once for all targets: made in a temporary directory and renamed, so that
# concurrent builds each use a complete one.
fetch_source() { # package version -> prints the directory
  local package=$1 version=$2 dir tmp
  dir=$cache/sources/${package}_${version#*:}
  mkdir -p "$cache/sources"
  # One build at a time fetches and unpacks: apt-get source rewrites the
  # files of the download directory that another may be reading.
  exec {lock}>"$cache/sources/.lock"
  flock "$lock"
  if [[ ! -f $dir/.complete ]]; then
    tmp=$(mktemp -d "$cache/sources/.unpack-XXXXXX")
    (cd "$downloads" && run apt-get "${apt_cached[@]}" source --download-only -q "$package=$version" >&2) ||
      fail "apt-get source $package=$version failed"
    "unpack_$package" "$tmp/tree" "${version#*:}"
    touch "$tmp/tree/.complete"
    mv -T "$tmp/tree" "$dir" 2>/dev/null || [[ -f $dir/.complete ]] || fail "cannot make $dir"
    rm -rf "$tmp"
  fi
  flock -u "$lock"
  echo "$dir"
}
unpack_musl() { # dir version
  run dpkg-source --no-check -x "$downloads/musl_$2.dsc" "$1" >&2
}
# Only the runtimes' directories, without their tests, from the 1.5 GB
# tree; then of each Debian patch in series order, the part for them.
unpack_llvm-toolchain-14() { # dir version
  local upstream=${2%-*} top patch part
  top=llvm-toolchain-14_$upstream
  mkdir -p "$1"
  local dirs=(libcxx libcxxabi libunwind runtimes cmake llvm/cmake llvm/utils/llvm-lit llvm/LICENSE.TXT)
  run tar -xJf "$downloads/llvm-toolchain-14_$upstream.orig.tar.xz" -C "$1" --strip-components=1 \
    --exclude='*/test' --exclude='*/benchmarks' --exclude='*/docs' "${dirs[@]/#/$top/}"
  run tar -xJf "$downloads/llvm-toolchain-14_$2.debian.tar.xz" -C "$1" debian/patches
  local filter=(-p1 -x '*/test/*' -x '*/benchmarks/*' -x '*/docs/*')
  for d in libcxx libcxxabi libunwind runtimes cmake llvm/cmake; do filter+=(-i "$d/*"); done
  say "applying the parts of Debian's patches (debian/patches/series) that touch: ${dirs[*]}"
  while read -r patch _; do
    [[ -z $patch || $patch == \#* ]] && continue
    part=$(filterdiff --clean "${filter[@]}" "$1/debian/patches/$patch")
    grep -q "^@@" <<<"$part" || continue
    say "patch -p1 < debian/patches/$patch (its part for these directories)"
    patch -d "$1" -p1 -s --no-backup-if-mismatch <<<"$part" >&2 ||
      fail "Debian's $patch does not apply to llvm-toolchain-14 $2"
  done <"$1/debian/patches/series"
}
