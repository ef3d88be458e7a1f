# shellcheck shell=bash disable=SC2034,SC2154 # variables set and read across the parts of runtimes/build-musl
# SPDX-FileCopyrightText: 2027 the greet authors
#
# SPDX-License-Identifier: MIT

# Sourced by runtimes/build-musl: the cache, the versions of everything the
# runtimes are built from, and the key made of them (with every file of
# runtimes/ the build reads).

cache=${GREET_RUNTIMES_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/greet}
mkdir -p "$cache"
cache=$(cd "$cache" && pwd)
downloads=$cache/downloads
mkdir -p "$downloads"
# apt's own caches of the package lists, in ours: a system that keeps none
# (Debian's container images) parses every list again for each apt-get,
# about five seconds of processor time each. apt rebuilds them itself when
# the lists change, and replaces them whole.
mkdir -p "$cache/apt-cache"
apt_cached=(-o "Dir::Cache::pkgcache=$cache/apt-cache/pkgcache.bin"
  -o "Dir::Cache::srcpkgcache=$cache/apt-cache/srcpkgcache.bin")

# The version of a Debian source package that apt-get source would fetch
# for PACKAGE/SUITE or PACKAGE=VERSION; without the deb-src lines there is
# none, and that is the error to give.
source_version() { # package/suite or package=version, the deb-src line it needs
  local uris package=${1%%[/=]*}
  if ! uris=$(apt-get "${apt_cached[@]}" source --print-uris "$1" 2>&1); then
    fail "apt-get source $1 failed: $(tail -n 1 <<<"$uris")
  Debian's source packages are needed: add the deb-src line for them, at the
  address of your 'deb' line for Debian's archive, e.g. '$2' in
  /etc/apt/sources.list (or run .ci/enable-deb-src as root), then apt-get update."
  fi
  local version
  version=$(sed -n "s/^'[^']*' ${package}_\(.*\)\.dsc .*/\1/p" <<<"$uris" | head -n 1)
  [[ -n $version ]] || fail "apt-get source --print-uris $1 names no .dsc"
  # The .dsc's name leaves out the epoch; Debian's version has it.
  apt-cache "${apt_cached[@]}" showsrc --only-source "$package" 2>/dev/null | sed -n 's/^Version: //p' |
    awk -v v="$version" '{ w = $0; sub(/^[0-9]+:/, "", w) } w == v && !found { print; found = 1 }
      END { if (!found) print v }'
}
# One musl for every target, Debian 13's; LLVM's runtimes at the version of
# the machine's own Clang, whatever other releases the deb-src lines name.
musl_version=$(source_version musl/trixie "deb-src URI trixie main")
codename=$(. /etc/os-release && echo "${VERSION_CODENAME:-}")
clang_package=$(dpkg-query -S "$(readlink -f "$(command -v clang)")" 2>/dev/null | head -n 1 | sed 's/[:,].*//') ||
  fail "clang is not from a Debian package"
clang_source=$(dpkg-query -W -f '${source:Package} ${source:Version}' "$clang_package")
[[ ${clang_source% *} == llvm-toolchain-14 ]] ||
  fail "clang is from ${clang_source% *}, not llvm-toolchain-14, whose runtimes this builds"
llvm_version=$(source_version "llvm-toolchain-14=${clang_source#* }" "deb-src URI $codename main")
[[ $llvm_version == "${clang_source#* }" ]] ||
  fail "apt-get source gives llvm-toolchain-14 $llvm_version, not the ${clang_source#* } of the machine's clang"
# The version of the installed package that owns a file.
owner_version() { # file
  local package
  # "package:arch: file", or "package: file" for a package of one
  # architecture; the version is asked of that one package, as a package
  # installed for several architectures gives one version per copy.
  package=$(dpkg-query -S "$(readlink -f "$1")" 2>/dev/null | head -n 1 | sed 's/: .*//') || true
  [[ -n $package ]] || { echo "unpackaged"; return; }
  echo "${package%%:*} $(dpkg-query -W -f '${Version}' "$package")"
}
libgcc=$("$gnu_cc" -print-libgcc-file-name)
[[ -f $libgcc ]] || fail "$gnu_cc has no libgcc.a ($libgcc)"
libgcc_package=$(owner_version "$libgcc")
headers_package=$(owner_version "${kernel_headers[-1]}/asm/unistd.h")
linker_package=$(owner_version "$linker")
clang_version=$(clang++ --version | head -n 1)

# The key: everything the sysroot is built from. The files are every one
# of runtimes/: the scripts, their sourced parts (*.sh), the patches and the
# C files.
key=$( {
  cat "$here"/build-musl "$here"/check-relocations "$here"/check-stack-protector "$here"/check-build-paths \
    "$here"/*.sh "$here"/*.patch "$here"/*.c
  echo "$line"
  echo "options: $options"
  echo "musl $musl_version; llvm-toolchain-14 $llvm_version; libgcc $libgcc_package"
  echo "headers $headers_package; linker $linker_package; $clang_version"
} | sha256sum | cut -c1-16)
