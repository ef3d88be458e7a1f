# shellcheck shell=bash disable=SC2154 # variables read across the parts of runtimes/check-stack-protector
# SPDX-FileCopyrightText: 2027 the greet authors
#
# SPDX-License-Identifier: MIT

# Sourced by runtimes/check-stack-protector: musl's libc.a against libc.a
# of Debian 13's musl-dev (of the same architecture, else of every other).

# --- Debian's musl-dev, through a private APT state ---------------------
cache=${GREET_RUNTIMES_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/greet}
mkdir -p "$cache"
cache=$(cd "$cache" && pwd)
codename=$(. /etc/os-release && echo "${VERSION_CODENAME:-}")
# Debian 13's binary packages, at the address the machine takes its own
# release's from, checked with the same keyring.
repo=$(apt-get indextargets --format '$(CREATED_BY) $(RELEASE) $(ORIGIN) $(REPO_URI)' |
  awk -v c="$codename" '$1 == "Packages" && $2 == c && $3 == "Debian" { print $4; exit }')
[[ -n $repo ]] || fail "no APT source of this machine gives Debian $codename's packages, so no address for Debian 13's"
fetch_musl_dev() { # arch -> the .deb's path, or nothing when Debian 13 has none
  local a=$1 dir=$cache/apt/$1 version
  mkdir -p "$dir/lists/partial" "$dir/archives/partial" "$dir/etc"
  printf 'deb [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] %s trixie main\n' "$repo" \
    >"$dir/etc/sources.list"
  local apt_private=(-o "Dir::State::Lists=$dir/lists" -o "Dir::Cache=$dir"
    -o "Dir::Cache::archives=$dir/archives" -o Dir::State::status=/dev/null
    -o "Dir::Etc::SourceList=$dir/etc/sources.list" -o "Dir::Etc::SourceParts=$dir/etc/none"
    -o "APT::Architecture=$a" -o "APT::Architectures::=$a" -o Acquire::Languages=none)
  if [[ $(id -u) -eq 0 ]]; then apt_private+=(-o APT::Sandbox::User=root); fi
  # One command at a time on an architecture's state (apt's own locks
  # guard its lists and archives; this one the whole of a fetch).
  exec {lock}>"$cache/apt/$a.lock"
  flock "$lock"
  run apt-get -q "${apt_private[@]}" update >"$dir/update.log" 2>&1 ||
    { cat "$dir/update.log" >&2; fail "apt-get update of Debian 13 for $a (in $dir) failed"; }
  version=$(apt-cache "${apt_private[@]}" show "musl-dev:$a" 2>/dev/null | sed -n 's/^Version: //p' | head -n 1) || true
  if [[ -n $version ]]; then
    [[ $version == "$musl_version" ]] ||
      fail "Debian 13's musl-dev:$a is at $version, not at the $musl_version of $sysroot"
    (cd "$dir/archives" && run apt-get -q "${apt_private[@]}" download "musl-dev:$a=$version" >&2) ||
      fail "cannot download musl-dev:$a $version"
    echo "$dir/archives/musl-dev_${version#*:}_$a.deb"
  fi
  flock -u "$lock"
}
unpacked=$(mktemp -d)
trap 'rm -rf "$unpacked"' EXIT
# Debian's libc.a of an architecture, unpacked.
debian_libc() { # arch
  local deb
  deb=$(fetch_musl_dev "$1")
  [[ -n $deb ]] || return 0
  dpkg-deb -x "$deb" "$unpacked/$1"
  find "$unpacked/$1/usr/lib" -name libc.a | head -n 1
}
reference=$(debian_libc "$arch")
if [[ -n $reference ]]; then
  compare "musl libc.a" "$sysroot/usr/lib/libc.a" "$(protected "$reference")" "Debian's musl-dev:$arch $musl_version" \
    50 "GCC's choice, not Clang's"
else
  say "Debian 13 has no musl-dev for $arch: taking the objects protected in its musl-dev of every other musl architecture"
  others=()
  for a in $("$targets" list --where toolchain=linux-musl-cross --where deb-arch!="$arch" --fields deb-arch); do
    libc=$(debian_libc "$a")
    [[ -n $libc ]] && others+=("$a:$libc")
  done
  ((${#others[@]} >= 3)) || fail "Debian 13 has musl-dev for fewer than three other architectures: nothing to compare with"
  common=$(protected "${others[0]#*:}")
  for other in "${others[@]:1}"; do common=$(comm -12 <(echo "$common") <(protected "${other#*:}")); done
  compare "musl libc.a" "$sysroot/usr/lib/libc.a" "$common" \
    "Debian's musl-dev $musl_version of every one of ${others[*]%%:*}" 50 "GCC's choice, not Clang's"
fi
