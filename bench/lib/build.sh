# shellcheck shell=bash
# SPDX-FileCopyrightText: 2026 the greet authors
#
# SPDX-License-Identifier: MIT

# Sourced by bench/run.sh: the build trees it measures, configured where
# they are not there yet, and the benchmark's own programs in them.

# The musl trees' toolchain (also that of the --steps trees of musl).
musl_toolchain=-DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/linux-musl-cross.cmake

# configure_and_build DIR TARGETS... [-- CMAKE_OPTIONS...]
configure_and_build() {
  local dir=$1
  shift
  local targets=()
  while (($#)) && [[ $1 != -- ]]; do
    targets+=("$1")
    shift
  done
  (($#)) && shift
  if [[ ! -f $dir/greet-build.json ]]; then
    cmake -S . -B "$dir" -DBUILD_TESTING=OFF "$@" >/dev/null
  fi
  if ! cmake --build "$dir" -j "$(nproc)" --target "${targets[@]}" >/dev/null; then
    die 1 "building ${targets[*]} in $dir failed; the benchmark needs a C++" \
      "toolchain that can link statically (Debian: libc6-dev, libstdc++-12-dev; for the Clang" \
      "build clang, lld, libc++-dev and libc++abi-dev)"
  fi
}

# Builds $build, $clang_build and, on x86-64, $musl_build and
# $musl_i386_build; sets limit, musl and musl_i386 (0 or 1) to whether
# their rows can run here.
# shellcheck disable=SC2034 # they are read by bench/lib/header.sh and rows.sh
build_trees() {
  : "${build:?}" "${clang_build:?}" "${musl_build:?}" "${musl_i386_build:?}"
  configure_and_build "$build" greet greet_floor greet_shared_runtime greet_spawn_bench
  # The limit, where bench/CMakeLists.txt knows the processor's system calls.
  limit=0
  if [[ $(build_info "$build" bench_no_libc) == ON ]]; then
    configure_and_build "$build" greet_no_libc
    limit=1
  fi
  configure_and_build "$clang_build" greet -- -DCMAKE_CXX_COMPILER=clang++
  musl=0
  musl_i386=0
  [[ $(uname -m) == x86_64 ]] || return 0
  configure_and_build "$musl_build" greet greet_floor -- "$musl_toolchain" -DGREET_TARGET_TRIPLE=x86_64-linux-musl
  musl=1
  configure_and_build "$musl_i386_build" greet greet_floor greet_no_libc -- \
    "$musl_toolchain" -DGREET_TARGET_TRIPLE=i686-linux-musl
  # i386 programs run here only where the kernel has its 32-bit support.
  if "$musl_i386_build/bench/greet_no_libc" >/dev/null 2>&1; then
    musl_i386=1
  else
    warn "this machine does not run i386 programs; the musl-i386 rows are left out"
  fi
}
