# shellcheck shell=bash disable=SC2154 # logs, release, cross_*: .ci/in-fresh-system's
# SPDX-FileCopyrightText: 2026 the greet authors
#
# SPDX-License-Identifier: MIT

# Steps 8 and 9, sourced by .ci/in-fresh-system: the release's configure
# on a system without its tools, and the versions for the "Tested on" table.

# This system has the tools of the targets above only (no rpm, lintian,
# MinGW, Wine, git or the GCC of the other musl targets' architectures,
# whose libgcc.a they link): configure must stop and name the packages of
# all of them.
release_configure() {
  local tree=build-ci/release-check package log=$logs/release-check.log
  step "the release's configure names every missing tool's package, before any build"
  if cmake -S . -B "$tree" -DGREET_RELEASE=ON </dev/null >"$log" 2>&1; then
    fail "the release configured on a system without its tools"
  fi
  cat "$log"
  for package in rpm lintian g++-mingw-w64-x86-64-posix gcc-mips64el-linux-gnuabi64; do
    tr -s ' \n' '  ' <"$log" | grep "apt-get install .*$package" >/dev/null ||
      fail "the release's configure did not name $package"
  done
  [[ ! -e $tree/targets ]] || fail "the release built targets before its tools were all there"
}

versions() {
  local preset
  step "versions"
  {
    printf 'release: %s (%s)\n' "$release" "$(cat /etc/debian_version)"
    printf 'gcc: %s\n' "$(g++ -dumpfullversion)"
    printf 'clang: %s\n' "$(clang++ --version | sed -n '1s/.*version \([^ ]*\).*/\1/p')"
    printf 'cmake: %s\n' "$(cmake --version | sed -n '1s/cmake version //p')"
    printf 'glibc: %s\n' "$(dpkg-query -W -f '${Version}' libc6)"
    printf 'googletest: %s\n' "$(dpkg-query -W -f '${Version}' libgtest-dev)"
    for preset in default clang gtest-sources "${cross_presets[@]}"; do
      printf 'link kind %s: %s\n' "$preset" "$(chosen_link_kind "$preset")"
    done
    printf 'seconds: %d\n' "$SECONDS"
  } | tee "$logs/versions.txt"
}
