#!/usr/bin/env bash
# Times spawn-to-exit of build/greet against the floor (a static program that
# makes one write(2) and exits), greet linked against the shared C++ runtime,
# and the system's `printf Hello`, and prints each one's median, spread, ratio
# to the floor and peak resident memory.
#
# Usage: bash bench/run.sh [ROUNDS]   (default 5000 timed runs of each)
# The build tree is ./build, configured the default way if it is not there;
# BUILD_DIR=... picks another.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."

rounds=${1:-5000}
build=${BUILD_DIR:-build}

[[ -f $build/CMakeCache.txt ]] || cmake -S . -B "$build" >/dev/null
if ! cmake --build "$build" --target greet greet_floor greet_shared_runtime greet_spawn_bench >/dev/null; then
  echo "bench/run.sh: building the benchmark failed; it needs a C++ toolchain that can link" \
    "statically (Debian: libc6-dev and libstdc++-12-dev)" >&2
  exit 1
fi

printf_path=$(type -P printf) || {
  echo "bench/run.sh: no printf program on PATH to compare with" >&2
  exit 1
}

link=dynamic
if command -v readelf >/dev/null && ! readelf -lW "$build/greet" | grep -q INTERP; then
  link="static PIE"
fi
echo "machine: $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2- | sed 's/^ *//'), $(nproc) cores, Linux $(uname -r)"
echo "greet: $build/greet ($link, $(grep -m1 CMAKE_BUILD_TYPE: "$build/CMakeCache.txt" | cut -d= -f2))"
echo

"$build/bench/greet_spawn_bench" "$rounds" \
  -- floor "$build/bench/greet_floor" \
  -- greet "$build/greet" \
  -- "greet (shared runtime)" "$build/bench/greet_shared_runtime" \
  -- "printf Hello" "$printf_path" Hello
