# shellcheck shell=bash disable=SC2154 # logs and also_gcc: .ci/in-fresh-system's
# SPDX-FileCopyrightText: 2026 the greet authors
#
# SPDX-License-Identifier: MIT

# The native builds (steps 2 to 4), sourced by .ci/in-fresh-system.

workflow() { # preset
  cmake --workflow --preset "$1" </dev/null 2>&1 | tee "$logs/$1.log"
}
# Configures TREE with greet's tests required and warnings as errors, then
# builds it and runs its tests; the configure's output is also in LOG.
build_and_test() { # tree log cmake-option...
  local tree=$1 log=$2
  shift 2
  cmake -S . -B "$tree" -DGREET_REQUIRE_GTEST=ON -DCMAKE_COMPILE_WARNING_AS_ERROR=ON "$@" \
    </dev/null | tee "$log" || fail "configure failed"
  cmake --build "$tree" || fail "the build failed"
  ctest --test-dir "$tree" --output-on-failure --no-tests=error || fail "the tests failed"
}

# This release's flags for an architecture, as Debian builds its packages.
debian_flags() { # deb-arch flag-name
  DEB_HOST_ARCH=$1 DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --get "$2"
}
# The _FORTIFY_SOURCE settings on the line that compiles greet's main.cpp
# (the one that writes its object: the tests' commands name that object too).
fortify_levels() { # tree
  grep -E '"command": .* -o CMakeFiles/greet\.dir/main\.cpp\.o ' "$1/compile_commands.json" |
    grep -oE '_FORTIFY_SOURCE(=[0-9])?' | sort -u | tr '\n' ' '
}

# Step 2's presets and step 3: the workflow presets, the shared build and
# each other GCC's.
native_builds() {
  local preset version
  for preset in default clang gtest-sources asan; do
    step "workflow preset $preset"
    workflow "$preset" || fail "cmake --workflow --preset $preset failed"
  done

  step "the shared build (-DGREET_STATIC=OFF), warnings as errors"
  build_and_test build-ci/shared "$logs/shared.log" -DGREET_STATIC=OFF
  grep -q '^-- greet: link kind: shared:' "$logs/shared.log" || fail "configure did not choose the shared link"

  for version in "${also_gcc[@]}"; do
    step "GCC $version (g++-$version), warnings as errors"
    printf '$ apt-get install -y --no-install-recommends g++-%s\n' "$version"
    apt-get install -y -q --no-install-recommends "g++-$version" </dev/null || fail "installing g++-$version failed"
    build_and_test "build-ci/gcc-$version" "$logs/gcc-$version.log" -DCMAKE_CXX_COMPILER="g++-$version"
  done
}

# Step 4: Debian's build flags for this machine, which must keep their
# _FORTIFY_SOURCE level.
debian_flags_build() {
  local native_arch flags wanted tree=build-ci/debian-flags
  step "README: the install line for Debian's build flags"
  as_written "$(readme_install_line dpkg-dev)" || fail "the README's dpkg-dev install line failed"

  native_arch=$(dpkg --print-architecture)
  step "Debian's build flags for $native_arch (hardening=+all), warnings as errors"
  flags="$(debian_flags "$native_arch" CPPFLAGS) $(debian_flags "$native_arch" CXXFLAGS)"
  wanted=$(grep -oE '_FORTIFY_SOURCE=[0-9]' <<<"$flags" | sort -u | tr '\n' ' ')
  [[ -n $wanted ]] || fail "dpkg-buildflags sets no _FORTIFY_SOURCE level: $flags"
  echo "dpkg-buildflags: $flags"
  CXXFLAGS=$flags LDFLAGS=$(debian_flags "$native_arch" LDFLAGS) \
    build_and_test "$tree" "$logs/debian-flags.log" -DCMAKE_EXPORT_COMPILE_COMMANDS=ON
  [[ $(fortify_levels "$tree") == "$wanted" ]] ||
    fail "dpkg-buildflags asks for ${wanted}but greet's main.cpp is compiled with $(fortify_levels "$tree")"
}
