#!/usr/bin/env bash

# SPDX-FileCopyrightText: 2026 the greet authors
#
# SPDX-License-Identifier: MIT

# Times spawn-to-exit of greet against two references, in two page-cache
# states: fresh (the file just written, as a link leaves it) and read back
# (its pages dropped from the page cache, then run once). The references:
#   floor   bench/floor.cpp: one write(2) and exit, with the static C library
#           (static, not PIE): what a C program costs;
#   limit   bench/no_libc.cpp: the same with no C library at all, its own
#           system calls from _start: what the kernel costs. Built for
#           x86-64 and AArch64 (and i386, below); elsewhere its row and the
#           ratios to it are left out, and the benchmark says so.
# For each program it reports the median, spread and ratios to both in both
# states, its user-space instructions, its minor faults in both states and
# its peak resident memory, the CPUID instructions it runs (x86-64; with
# what one takes here); then where its faults land and its memory is at the
# exit, by kind of mapping (code, read-only data, RELRO, data, bss, heap,
# stack, vDSO), written or only mapped. Compared:
#   greet                    the default build, ./build (GCC: libstdc++)
#   greet (Clang, libc++)    the Clang build, ./build-clang
#   greet (shared runtime)   greet linked against the shared C++ runtime
#   printf Hello             the system's printf program
# and, on x86-64 machines, a group of their own each, with their own floor:
#   floor (musl-amd64)       bench/floor.cpp built in the musl-amd64 tree
#                            exactly as greet is there (toolchain, link line,
#                            runtimes, greet's link options): the floor of
#                            any program on musl; its limit is the limit
#   greet (musl-amd64)       the musl-amd64 build, ./build-musl-amd64 (a
#                            static PIE with musl and libc++ built from
#                            Debian's sources, see docs/platforms.md)
#   installed package        /usr/bin/greet of the .deb release/deb.py makes in that
#                            tree, unpacked as dpkg installs it: what a
#                            package user runs
#   floor (musl-i386)        the same in the musl-i386 tree, ./build-musl-i386
#   limit (i386)             bench/no_libc.cpp built for i386 in that tree
#   greet (musl-i386)        the musl-i386 build
# The i386 group is left out, and the benchmark says so, where this machine
# does not run i386 programs.
#
# The programs run in rounds, each round in a new order drawn from a seeded
# generator: a program runs slower right after a heavier one, so a fixed
# cycle would favour some rows. The seed is printed; --seed N (or
# GREET_BENCH_SEED=N) repeats a run's order, and --rotate runs the former
# fixed cycle instead, to compare with. --twin adds a second copy of the
# limit, after the musl-amd64 greet, whose ratio to the limit should be
# 1.00x: a check of the benchmark's own bias.
#
# Usage: bash bench/run.sh [--steps] [--twin] [--rotate] [--seed N]
#                          [--also NAME PATH]... [ROUNDS]
# ROUNDS (default 5000) timed runs of each, per state. Build trees that are
# not there are configured the default way (build-clang with
# -DCMAKE_CXX_COMPILER=clang++, the musl trees with their toolchain).
# BUILD_DIR=..., CLANG_BUILD_DIR=..., MUSL_BUILD_DIR=... and
# MUSL_I386_BUILD_DIR=... pick others. --steps adds one build per step of
# the link layout, in build-bench-*/, to show what each one buys: GNU ld
# with none of it, lld alone, lld with packed relocations, and that with
# the start-up order file (which is the default build); and for musl-amd64
# and musl-i386 one build per step of the trimmed runtimes and layout, each
# adding one to the one before: lld alone with the whole runtimes (wide
# characters, libc++abi's verbose terminate handler, crti.o and crtn.o,
# musl's own RELR loop, a threaded narrow libc++), packed relocations, the
# narrow libc++, the silent terminate handler, no crti.o and crtn.o,
# separate segments, .dynamic read-only (-z rodynamic), the RELR loop over
# set bits only, the narrow libc++ without threads, the five loadable
# segments, hot and cold apart (each tree in
# build-bench-musl-*/, the runtimes of each variant built once into the
# cache); the default build adds the start-up order file. --also NAME PATH (or GREET_BENCH_EXTRA="NAME=PATH ...", names
# without spaces) adds any other program, such as a variant build of greet,
# as a row of the same shuffled run, in the musl-amd64 group where there is
# one (against its floor), else the first.
#
# Needs cmake, g++, clang++ with libc++-dev and libc++abi-dev, lld, valgrind
# (for the instruction counts) and readelf. Where faults land is recorded
# with a software perf event; as root (or with perf_event_paranoid <= 1) that
# includes the faults the kernel takes on the program's memory for it.
set -euo pipefail
# Paths given with --also are taken from where the script was started.
start_dir=$PWD
cd "$(dirname "${BASH_SOURCE[0]}")/.."

steps=0
twin=0
order_options=()
extra=()
while (($#)); do
  case $1 in
    --steps) steps=1 ;;
    --twin) twin=1 ;;
    --rotate) order_options+=(--rotate) ;;
    --seed)
      [[ $# -ge 2 && $2 =~ ^[0-9]+$ ]] || {
        echo "bench/run.sh: --seed takes a number" >&2
        exit 2
      }
      order_options+=(--seed "$2")
      shift
      ;;
    --also)
      [[ $# -ge 3 ]] || {
        echo "bench/run.sh: --also takes a NAME and a PATH" >&2
        exit 2
      }
      extra+=(-- "$2" "$3")
      shift 2
      ;;
    -*)
      echo "usage: bash bench/run.sh [--steps] [--twin] [--rotate] [--seed N] [--also NAME PATH]... [ROUNDS]" >&2
      exit 2
      ;;
    *) break ;;
  esac
  shift
done
rounds=${1:-5000}
for item in ${GREET_BENCH_EXTRA:-}; do
  [[ $item == ?*=?* ]] || {
    echo "bench/run.sh: GREET_BENCH_EXTRA: \"$item\" is not NAME=PATH" >&2
    exit 2
  }
  extra+=(-- "${item%%=*}" "${item#*=}")
done
for ((i = 2; i < ${#extra[@]}; i += 3)); do
  path=${extra[i]}
  [[ $path == /* ]] || path=$start_dir/$path
  [[ -f $path && -x $path ]] || {
    echo "bench/run.sh: ${extra[i]} (row \"${extra[i - 1]}\") is not an executable file" >&2
    exit 1
  }
  extra[i]=$path
done
build=${BUILD_DIR:-build}
clang_build=${CLANG_BUILD_DIR:-build-clang}
musl_build=${MUSL_BUILD_DIR:-build-musl-amd64}
musl_i386_build=${MUSL_I386_BUILD_DIR:-build-musl-i386}

# One field of a build tree's greet-build.json (release/build_info.py).
build_info() { python3 -B release/build_info.py "$1" "$2"; }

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
    echo "bench/run.sh: building ${targets[*]} in $dir failed; the benchmark needs a C++" \
      "toolchain that can link statically (Debian: libc6-dev, libstdc++-12-dev; for the Clang" \
      "build clang, lld, libc++-dev and libc++abi-dev)" >&2
    exit 1
  fi
}

configure_and_build "$build" greet greet_floor greet_shared_runtime greet_spawn_bench
# The limit, where bench/CMakeLists.txt knows the processor's system calls.
limit=0
if [[ $(build_info "$build" bench_no_libc) == ON ]]; then
  configure_and_build "$build" greet_no_libc
  limit=1
fi
configure_and_build "$clang_build" greet -- -DCMAKE_CXX_COMPILER=clang++
musl_toolchain=-DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/linux-musl-cross.cmake
musl=0
musl_i386=0
if [[ $(uname -m) == x86_64 ]]; then
  configure_and_build "$musl_build" greet greet_floor -- "$musl_toolchain" -DGREET_TARGET_TRIPLE=x86_64-linux-musl
  musl=1
  configure_and_build "$musl_i386_build" greet greet_floor greet_no_libc -- \
    "$musl_toolchain" -DGREET_TARGET_TRIPLE=i686-linux-musl
  # i386 programs run here only where the kernel has its 32-bit support.
  if "$musl_i386_build/bench/greet_no_libc" >/dev/null 2>&1; then
    musl_i386=1
  else
    echo "bench/run.sh: this machine does not run i386 programs; the musl-i386 rows are left out" >&2
  fi
fi

printf_path=$(type -P printf) || {
  echo "bench/run.sh: no printf program on PATH to compare with" >&2
  exit 1
}

# How a tree's greet was linked, from the file itself.
describe() {
  local file=$1/greet kind linker relr runtime compiler target
  kind="dynamic"
  readelf -lW "$file" | grep -q INTERP || kind="static PIE"
  linker=$(readelf -p .comment "$file" | grep -q 'Linker:.*LLD' && echo lld || echo "GNU ld")
  # The sizes of the relocation tables the program applies at start-up.
  relr=""
  while read -r name size; do
    relr+=", $name $((16#$size)) bytes"
  done < <(readelf -SW "$file" | sed 's/^ *\[ *[0-9]*\] *//' | awk '$1 ~ /^\.rel[ar]\.dyn$/ { print $1, $5 }')
  runtime=$([[ $(build_info "$1" libcxx) == ON ]] && echo libc++ || echo libstdc++)
  [[ $(build_info "$1" c_library) == musl ]] && runtime="musl, libc++"
  # The compiler as configure found it, with the target it was given.
  compiler=$(build_info "$1" compiler.path)
  target=$(build_info "$1" compiler.target)
  echo "$file: $(stat -c %s "$file") bytes, $kind, $linker$relr, $runtime, $compiler${target:+ --target=$target}," \
    "$(build_info "$1" build_type)"
}

# The figures differ from one processor to another, so the processor is
# named as exactly as /proc/cpuinfo allows (a virtual machine's model name
# may say little more than the vendor).
cpu_field() { grep -m1 "^$1[[:space:]]*:" /proc/cpuinfo | cut -d: -f2- | sed 's/^ *//'; }
cpu="$(cpu_field 'model name')"
[[ -n $(cpu_field 'cpu family') ]] &&
  cpu+=" (family $(cpu_field 'cpu family'), model $(cpu_field model), stepping $(cpu_field stepping))"
grep -qw hypervisor /proc/cpuinfo && cpu+=", virtual machine"
echo "machine: ${cpu:-$(uname -m)}, $(nproc --all) cores ($(nproc) for the benchmark), Linux $(uname -r)"
# Read-ahead decides how much of a file a read-back run brings in: on a fault
# the kernel reads up to this much around the page.
source_device=$(df --output=source "$build" | tail -1)
disk=$(lsblk -no PKNAME "$source_device" 2>/dev/null | head -1 || true)
disk=${disk:-$(basename "$source_device")}
[[ -n $disk && -r /sys/block/$disk/queue/read_ahead_kb ]] &&
  echo "read-ahead of $disk, which holds $build: $(cat "/sys/block/$disk/queue/read_ahead_kb") KiB"
echo "$build/bench/greet_floor: $(stat -c %s "$build/bench/greet_floor") bytes, static, not PIE"
if ((limit)); then
  echo "$build/bench/greet_no_libc: $(stat -c %s "$build/bench/greet_no_libc") bytes, static, not PIE, no C library"
else
  echo "no limit: no program without a C library is written for $(uname -m); its row is left out"
fi
describe "$build"
describe "$clang_build"
if ((musl)); then
  describe "$musl_build"
  echo "$musl_build/bench/greet_floor: $(stat -c %s "$musl_build/bench/greet_floor") bytes, linked as greet is there"
fi
if ((musl_i386)); then
  describe "$musl_i386_build"
  echo "$musl_i386_build/bench/greet_floor: $(stat -c %s "$musl_i386_build/bench/greet_floor") bytes, linked as greet is there"
  echo "$musl_i386_build/bench/greet_no_libc: $(stat -c %s "$musl_i386_build/bench/greet_no_libc") bytes, static, not PIE, no C library"
fi

# The rows, in groups: each --floor starts one, shown against that floor and
# its --limit (or the one before).
programs=(--floor floor "$build/bench/greet_floor")
if ((limit)); then programs+=(--limit "limit (no C library)" "$build/bench/greet_no_libc"); fi
programs+=(-- greet "$build/greet")
if ((steps)); then
  configure_and_build build-bench-gnu-ld greet -- -DGREET_LLD=OFF -DGREET_RELR=OFF
  configure_and_build build-bench-lld greet -- -DGREET_RELR=OFF -DGREET_STARTUP_ORDER=OFF
  configure_and_build build-bench-lld-relr greet -- -DGREET_STARTUP_ORDER=OFF
  for tree in build-bench-gnu-ld build-bench-lld build-bench-lld-relr; do describe "$tree"; done
  programs+=(-- "  GNU ld, no layout" build-bench-gnu-ld/greet
    -- "  lld" build-bench-lld/greet
    -- "  lld + RELR" build-bench-lld-relr/greet)
fi
programs+=(-- "greet (Clang, libc++)" "$clang_build/greet"
  -- "greet (shared runtime)" "$build/bench/greet_shared_runtime"
  -- "printf Hello" "$printf_path" Hello)
# The musl steps of a target (NAME TRIPLE): appends their rows to
# musl_step_rows, each tree's options those of the step before plus its own.
musl_steps=(
  "lld|-DGREET_RELR=OFF -DGREET_MUSL_WIDE_CHARACTERS=ON -DGREET_MUSL_SILENT_TERMINATE=OFF -DGREET_MUSL_CRTI=ON -DGREET_MUSL_SEPARATE_SEGMENTS=OFF -DGREET_MUSL_RODYNAMIC=OFF -DGREET_MUSL_RELR_SET_BITS=OFF -DGREET_MUSL_NARROW_THREADS=ON -DGREET_MUSL_SEGMENTS=OFF"
  "relr|-DGREET_RELR=ON"
  "narrow|-DGREET_MUSL_WIDE_CHARACTERS=OFF"
  "silent|-DGREET_MUSL_SILENT_TERMINATE=ON"
  "no-crti|-DGREET_MUSL_CRTI=OFF"
  "segments|-DGREET_MUSL_SEPARATE_SEGMENTS=ON"
  "rodynamic|-DGREET_MUSL_RODYNAMIC=ON"
  "relr-bits|-DGREET_MUSL_RELR_SET_BITS=ON"
  "no-threads|-DGREET_MUSL_NARROW_THREADS=OFF"
  "five-segments|-DGREET_MUSL_SEGMENTS=ON")
# (short enough for the table's first column)
declare -A musl_step_label=([lld]="lld, whole" [relr]="+ RELR" [narrow]="+ no wchar"
  [silent]="+ silent term." [no-crti]="+ no crti/crtn" [segments]="+ segments"
  [rodynamic]="+ rodynamic" [relr-bits]="+ RELR set bits" [no-threads]="+ no threads"
  [five-segments]="+ 5 segments")
musl_step_rows=()
add_musl_steps() { # name triple
  local step options=(-DGREET_STARTUP_ORDER=OFF) tree
  for step in "${musl_steps[@]}"; do
    read -r -a more <<<"${step#*|}"
    options+=("${more[@]}")
    tree=build-bench-musl-$1-${step%%|*}
    configure_and_build "$tree" greet -- "$musl_toolchain" -DGREET_TARGET_TRIPLE="$2" "${options[@]}"
    describe "$tree"
    musl_step_rows+=(-- "  ${musl_step_label[${step%%|*}]} ($1)" "$tree/greet")
  done
}
if ((musl)); then
  programs+=(--floor "floor (musl-amd64)" "$musl_build/bench/greet_floor")
  if ((steps)); then
    musl_step_rows=()
    add_musl_steps amd64 x86_64-linux-musl
    programs+=("${musl_step_rows[@]}")
  fi
  programs+=(-- "greet (musl-amd64)" "$musl_build/greet")
  # What a package user runs: the .deb of the musl-amd64 tree, made by release/deb.py
  # and unpacked as dpkg installs it (the .rpm holds the same program).
  if command -v dpkg-deb >/dev/null; then
    python3 -B release/deb.py --tree "$musl_build" --out "$musl_build/packages" >/dev/null
    rm -rf build-bench-package
    # The package's file name, as greet-build.json gives it.
    dpkg-deb -x "$musl_build/packages/$(build_info "$musl_build" package.deb_file)" build-bench-package
    programs+=(-- "installed package" build-bench-package/usr/bin/greet)
  else
    echo "bench/run.sh: no dpkg-deb to unpack the package with; the \"installed package\" row is left out" >&2
  fi
  if ((twin && limit)); then programs+=(-- "limit, a second copy" "$build/bench/greet_no_libc"); fi
  programs+=("${extra[@]}")
else
  programs+=("${extra[@]}")
  if ((twin && limit)); then programs+=(-- "limit, a second copy" "$build/bench/greet_no_libc"); fi
fi
if ((musl_i386)); then
  programs+=(--floor "floor (musl-i386)" "$musl_i386_build/bench/greet_floor"
    --limit "limit (i386)" "$musl_i386_build/bench/greet_no_libc")
  if ((steps)); then
    musl_step_rows=()
    add_musl_steps i386 i686-linux-musl
    programs+=("${musl_step_rows[@]}")
  fi
  programs+=(-- "greet (musl-i386)" "$musl_i386_build/greet")
fi
echo

# The timed copies live in the build tree: a disk-backed file system, whose
# pages can be dropped.
copies=$build/bench/copies
mkdir -p "$copies"
"$build/bench/greet_spawn_bench" "${order_options[@]}" "$rounds" "$copies" "${programs[@]}"
