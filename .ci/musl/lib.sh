# shellcheck shell=bash
# SPDX-FileCopyrightText: 2027 the greet authors
#
# SPDX-License-Identifier: MIT

# Sourced by the checks of the musl targets (.ci/musl/*, each a check of
# .ci/checks, run after .ci/musl-runtimes and the musl workflows, whose
# output is in LOGS/PRESET.log): the targets, their runtimes and the
# helpers their broken builds share. Leaves the shell at the top of the
# repository.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/../.."

# shellcheck source=.ci/steps.sh
source .ci/steps.sh
fail() { printf 'ci: %s\n' "$*" >&2; exit 1; }
# One field of a tree's greet-build.json (release/build_info.py).
build_info() { python3 -B release/build_info.py "$1" "$2"; }
# The tree configured again with the cache settings given: a broken build's
# options, or the tree's own again. Its output goes to TREE/reconfigure.log.
reconfigure() { # tree setting...
  local tree=$1
  shift
  cmake "$@" "$tree" >"$tree/reconfigure.log" 2>&1 || { cat "$tree/reconfigure.log"; fail "$tree: configure with $* failed"; }
}
# greet of a tree linked again, from what the tree is configured with now.
relink_greet() { # tree
  rm -f "$1/greet"
  cmake --build "$1" --target greet >/dev/null
  [[ -x $1/greet ]] || fail "$1: greet did not link"
}
# The cases of a suite whose names start with PREFIX, verbosely into LOG:
# natively each is a test of ctest's; under an emulator the suite is one
# test, given a GoogleTest filter.
suite_cases() { # tree prefix log
  local listed
  listed=$(ctest --test-dir "$1" -N)
  if grep -q 'Test #1: greet_tests$' <<<"$listed"; then
    GTEST_FILTER="$2.*" ctest --test-dir "$1" -V --no-tests=error </dev/null >"$3" 2>&1
  else
    ctest --test-dir "$1" -R "^$2\\." -V --no-tests=error </dev/null >"$3" 2>&1
  fi
}
# A triple's field of the targets table.
target_field() { cmake/targets.py list --where triple="$1" --fields "$2"; }

# Every musl target, "PRESET TRIPLE" a line.
targets=$(cmake/targets.py list --where toolchain=linux-musl-cross --fields preset,triple)
[[ -n $targets ]] || fail "the targets table has no musl target"
export GREET_RUNTIMES_CACHE=${GREET_RUNTIMES_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/greet}

# The sysroot of a triple's runtimes, which .ci/musl-runtimes has built
# (build-musl only finds it in the cache then).
sysroot_of() { # triple
  local sysroot
  sysroot=$(bash runtimes/build-musl "$1" 2>/dev/null | tail -n 1)
  [[ -f $sysroot/runtimes.txt ]] || fail "no runtimes for $1 in the cache"
  echo "$sysroot"
}
# The musl source a sysroot was built from, as downloaded into the cache.
musl_source() { # sysroot
  echo "$GREET_RUNTIMES_CACHE/sources/musl_$(awk '$1 == "musl" { print $2 }' "$1/runtimes.txt")"
}
# One C file of musl (a changed copy, or its own) compiled for a triple as
# musl compiles its own objects, against the source tree SRC's internal
# headers; FLAGS add -fPIC -DCRT for start-up files, -fPIE for the rest.
compile_musl() { # triple sysroot src file out flag...
  local triple=$1 sysroot=$2 src=$3 file=$4 out=$5 musl_arch
  shift 5
  local -a target_flags
  read -r -a target_flags <"$sysroot/target-flags.txt"
  musl_arch=$(cat "$sysroot/musl-arch.txt")
  clang --target="$(target_field "$triple" compiler-target)" --sysroot="$sysroot" --gcc-toolchain="$sysroot" \
    "${target_flags[@]}" -std=c99 -ffreestanding -nostdinc "$@" -fno-stack-protector -D_XOPEN_SOURCE=700 -w \
    -I"$src/arch/$musl_arch" -I"$src/arch/generic" -I"$src/src/include" -I"$src/src/internal" \
    -I"$sysroot/usr/include" -O2 -c "$file" -o "$out"
}
