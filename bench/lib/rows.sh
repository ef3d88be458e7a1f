# shellcheck shell=bash
# SPDX-FileCopyrightText: 2026 the greet authors
#
# SPDX-License-Identifier: MIT

# Sourced by bench/run.sh: the programs compared, as the benchmark program
# takes them, in groups: each --floor starts one, shown against that floor
# and its --limit (or the one before); each "-- NAME PROGRAM [ARGUMENT]" is
# a row.

# The musl steps of --steps, each "NAME|OPTIONS": each tree's options are
# those of the step before plus its own. The five segments' script comes
# in part by part (GREET_MUSL_SEGMENT_PARTS); its first step also brings
# what every part shares: the hot code and read-only data first.
musl_steps=(
  "lld|-DGREET_RELR=OFF -DGREET_MUSL_WIDE_CHARACTERS=ON -DGREET_MUSL_SILENT_TERMINATE=OFF -DGREET_MUSL_CRTI=ON -DGREET_MUSL_SEPARATE_SEGMENTS=OFF -DGREET_MUSL_RODYNAMIC=OFF -DGREET_MUSL_RELR_SET_BITS=OFF -DGREET_MUSL_NARROW_THREADS=ON -DGREET_MUSL_SEGMENTS=OFF -DGREET_MUSL_LOCALE_RTTI=ON"
  "relr|-DGREET_RELR=ON"
  "narrow|-DGREET_MUSL_WIDE_CHARACTERS=OFF"
  "silent|-DGREET_MUSL_SILENT_TERMINATE=ON"
  "no-crti|-DGREET_MUSL_CRTI=OFF"
  "segments|-DGREET_MUSL_SEPARATE_SEGMENTS=ON"
  "rodynamic|-DGREET_MUSL_RODYNAMIC=ON"
  "relr-bits|-DGREET_MUSL_RELR_SET_BITS=ON"
  "no-threads|-DGREET_MUSL_NARROW_THREADS=OFF"
  "bss-in-file|-DGREET_MUSL_SEGMENTS=ON -DGREET_MUSL_SEGMENT_PARTS=bss-in-file"
  "one-data-load|-DGREET_MUSL_SEGMENT_PARTS=bss-in-file;one-data-load"
  "cold-code|-DGREET_MUSL_SEGMENT_PARTS=bss-in-file;one-data-load;cold-code"
  "cold-rodata|-DGREET_MUSL_SEGMENT_PARTS=bss-in-file;one-data-load;cold-code;cold-rodata"
  "locale-no-rtti|-DGREET_MUSL_LOCALE_RTTI=OFF")
# (short enough for the table's first column)
declare -A musl_step_label=([lld]="lld, whole" [relr]="+ RELR" [narrow]="+ no wchar"
  [silent]="+ silent term." [no-crti]="+ no crti/crtn" [segments]="+ segments"
  [rodynamic]="+ rodynamic" [relr-bits]="+ RELR set bits" [no-threads]="+ no threads"
  [bss-in-file]="+ .bss in file" [one-data-load]="+ one RW load" [cold-code]="+ cold code gap"
  [cold-rodata]="+ cold rodata" [locale-no-rtti]="+ locale no RTTI")

# Builds the musl steps of a target and adds their rows to programs.
add_musl_steps() { # name triple
  : "${musl_toolchain:?}"
  local step options=(-DGREET_STARTUP_ORDER=OFF) more tree
  for step in "${musl_steps[@]}"; do
    read -r -a more <<<"${step#*|}"
    options+=("${more[@]}")
    tree=build-bench-musl-$1-${step%%|*}
    configure_and_build "$tree" greet -- "$musl_toolchain" -DGREET_TARGET_TRIPLE="$2" "${options[@]}"
    describe "$tree"
    programs+=(-- "  ${musl_step_label[${step%%|*}]} ($1)" "$tree/greet")
  done
}

# The glibc group: the default build (with its --steps builds), the Clang
# build, the shared runtime and the system's printf.
add_glibc_rows() {
  local tree
  : "${build:?}" "${clang_build:?}" "${printf_path:?}" "${limit:?}" "${steps:?}"
  programs+=(--floor floor "$build/bench/greet_floor")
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
}

# The musl-amd64 group: its floor, its --steps builds, greet and the
# installed package.
add_musl_rows() {
  : "${musl_build:?}" "${steps:?}"
  programs+=(--floor "floor (musl-amd64)" "$musl_build/bench/greet_floor")
  if ((steps)); then add_musl_steps amd64 x86_64-linux-musl; fi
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
    warn "no dpkg-deb to unpack the package with; the \"installed package\" row is left out"
  fi
}

# The musl-i386 group: its floor and limit, its --steps builds and greet.
add_musl_i386_rows() {
  : "${musl_i386_build:?}" "${steps:?}"
  programs+=(--floor "floor (musl-i386)" "$musl_i386_build/bench/greet_floor"
    --limit "limit (i386)" "$musl_i386_build/bench/greet_no_libc")
  if ((steps)); then add_musl_steps i386 i686-linux-musl; fi
  programs+=(-- "greet (musl-i386)" "$musl_i386_build/greet")
}

# With --twin, a second copy of the limit, where there is one.
add_twin() {
  : "${build:?}" "${twin:?}" "${limit:?}"
  if ((twin && limit)); then programs+=(-- "limit, a second copy" "$build/bench/greet_no_libc"); fi
}

# Sets programs to every row, in its group: the --also rows and the twin go
# in the musl-amd64 group where there is one (after the package), else in
# the first (the twin last).
add_rows() {
  : "${musl:?}" "${musl_i386:?}"
  programs=()
  add_glibc_rows
  if ((musl)); then
    add_musl_rows
    add_twin
    programs+=("${extra[@]}")
  else
    programs+=("${extra[@]}")
    add_twin
  fi
  if ((musl_i386)); then add_musl_i386_rows; fi
}
