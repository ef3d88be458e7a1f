# shellcheck shell=bash disable=SC2154 # logs, release, cross_*: .ci/in-fresh-system's
# SPDX-FileCopyrightText: 2026 the greet authors
#
# SPDX-License-Identifier: MIT

# The cross builds and every build's link kind (steps 5 and 6), sourced by
# .ci/in-fresh-system.

# Step 5: each cross preset with Debian's cross compiler, its flags for
# that architecture, and qemu.
cross_builds() {
  local packages=() preset arch
  ((${#cross_presets[@]})) || return 0
  for preset in "${cross_presets[@]}"; do
    packages+=("g++-${cross_triple[$preset]}" "libc6-dev-${cross_arch[$preset]}-cross")
  done
  # From Debian 13 on, qemu-user holds the static emulators (qemu-user-static
  # is a transitional package that also registers them with the kernel's
  # binfmt_misc, which the tests do not use and the host's kernel must not get).
  step "the cross compilers and qemu: ${packages[*]} qemu-user"
  printf '$ apt-get install -y --no-install-recommends %s qemu-user\n' "${packages[*]}"
  apt-get install -y -q --no-install-recommends "${packages[@]}" qemu-user </dev/null ||
    fail "installing the cross packages failed"
  for preset in "${cross_presets[@]}"; do
    arch=${cross_arch[$preset]}
    step "workflow preset $preset, with Debian's $arch flags"
    CXXFLAGS="$(debian_flags "$arch" CPPFLAGS) $(debian_flags "$arch" CXXFLAGS)" \
      LDFLAGS="$(debian_flags "$arch" LDFLAGS)" workflow "$preset" ||
      fail "cmake --workflow --preset $preset failed"
  done
}

# The link kind a preset's configure said it chose (its last word on it).
chosen_link_kind() { # preset
  sed -n 's/^-- greet: link kind: \([a-z-]*\):.*/\1/p' "$logs/$1.log" | tail -n 1
}

# Step 6: each build's link kind against docs/platforms.md, and the Clang
# build's libc++.
link_kinds() {
  local preset chosen documented
  step "each build's link kind is the one docs/platforms.md gives for $release"
  for preset in default clang gtest-sources "${cross_presets[@]}"; do
    chosen=$(chosen_link_kind "$preset")
    [[ -n $chosen ]] || fail "the $preset configure did not say which link kind it chose"
    documented=$(.ci/documented-link-kind "$preset" "$release") || fail "docs/platforms.md: see above"
    [[ $chosen == "$documented" ]] ||
      fail "$preset links as $chosen on $release, but docs/platforms.md says $documented"
    echo "$preset: $chosen"
  done

  step "the Clang build carries libc++"
  readelf -sW build-clang/greet | grep '_ZNSt3__14coutE' >/dev/null || fail "build-clang/greet does not carry libc++"
}
