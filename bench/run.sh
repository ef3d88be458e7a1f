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
# musl's own RELR loop, a threaded narrow libc++ with RTTI in locale.cpp),
# packed relocations, the
# narrow libc++, the silent terminate handler, no crti.o and crtn.o,
# separate segments, .dynamic read-only (-z rodynamic), the RELR loop over
# set bits only, the narrow libc++ without threads, the five loadable
# segments' script part by part (with the hot sections first: .bss in the
# file, RELRO and the data in one PT_LOAD, the cold code a page apart, the
# cold read-only data apart), locale.cpp without RTTI (each tree in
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
#
# Its parts, in bench/lib/: common.sh (messages, build trees' facts),
# options.sh (the command line), build.sh (the build trees), header.sh (the
# lines on the machine and the programs before the tables) and rows.sh (the
# programs compared, in their groups).
set -euo pipefail
# Paths given with --also are taken from where the script was started.
start_dir=$PWD
cd "$(dirname "${BASH_SOURCE[0]}")/.."

# shellcheck source=bench/lib/common.sh
source bench/lib/common.sh
# shellcheck source=bench/lib/options.sh
source bench/lib/options.sh
# shellcheck source=bench/lib/build.sh
source bench/lib/build.sh
# shellcheck source=bench/lib/header.sh
source bench/lib/header.sh
# shellcheck source=bench/lib/rows.sh
source bench/lib/rows.sh

parse_options "$@"
read_extra_rows
build=${BUILD_DIR:-build}
clang_build=${CLANG_BUILD_DIR:-build-clang}
musl_build=${MUSL_BUILD_DIR:-build-musl-amd64}
musl_i386_build=${MUSL_I386_BUILD_DIR:-build-musl-i386}

build_trees
printf_path=$(type -P printf) || die 1 "no printf program on PATH to compare with"
print_header
add_rows
echo

# The timed copies live in the build tree: a disk-backed file system, whose
# pages can be dropped.
copies=$build/bench/copies
mkdir -p "$copies"
"$build/bench/greet_spawn_bench" "${order_options[@]}" "$rounds" "$copies" "${programs[@]}"
