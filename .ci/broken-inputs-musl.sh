# shellcheck shell=bash disable=SC2154 # in: set by .ci/broken-input
# SPDX-FileCopyrightText: 2027 the greet authors
#
# SPDX-License-Identifier: MIT

# The ways .ci/broken-inputs.txt breaks the musl runtimes and what is built
# with them, sourced by .ci/broken-inputs.sh (whose rules they keep: each
# writes into $in).

# DIR/sysroot: a file of runtimes whose debugging information names the
# directory they were built in, $in/build.
runtimes_naming_their_build() {
  mkdir -p "$in/sysroot/usr/lib"
  printf 'x\0%s/musl-src\0' "$in/build" >"$in/sysroot/usr/lib/crti.o"
}

# DIR/PRESET.log: each musl workflow's output (build-ci/logs), the first
# target's without the line saying that musl has no _FORTIFY_SOURCE.
musl_logs_without_fortify_note() {
  local preset first=""
  while read -r preset; do
    first=${first:-$preset}
    cp "build-ci/logs/$preset.log" "$in/"
  done < <(cmake/targets.py list --where toolchain=linux-musl-cross --fields preset)
  sed -i '/^-- greet: musl provides no _FORTIFY_SOURCE/d' "$in/$first.log"
  ! cmp -s "build-ci/logs/$first.log" "$in/$first.log" || broken "build-ci/logs/$first.log has no such line"
}

# DIR/sysroot: a copy of the first musl target's runtimes (DIR/triple
# names it), as .ci/musl-runtimes built them.
musl_sysroot_copy() {
  local triple sysroot
  triple=$(cmake/targets.py list --where toolchain=linux-musl-cross --fields triple | head -n 1)
  sysroot=$(bash runtimes/build-musl "$triple" 2>/dev/null | tail -n 1)
  [[ -f $sysroot/runtimes.txt ]] || broken "no runtimes for $triple in the cache"
  echo "$triple" >"$in/triple"
  cp -a "$sysroot" "$in/sysroot" || broken "copying $sysroot failed"
}

# DIR/sysroot: the first musl target's runtimes with a libc.a built from
# the same musl source without -fstack-protector-strong, through the
# compiler launcher the checks' builds have (ccache), if any.
musl_sysroot_with_unprotected_libc() {
  musl_sysroot_copy
  local triple musl
  triple=$(cat "$in/triple")
  musl=$(awk '$1 == "musl" { print $2 }' "$in/sysroot/runtimes.txt")
  cp -a "${GREET_RUNTIMES_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/greet}/sources/musl_$musl" "$in/musl-src"
  (
    cd "$in/musl-src" || exit 1
    # Nothing reads this libc.a's debug information: ccache may take its
    # objects from a build in another directory.
    export CCACHE_NOHASHDIR=1
    ./configure --target="$triple" --disable-shared \
      CC="${CMAKE_C_COMPILER_LAUNCHER:+$CMAKE_C_COMPILER_LAUNCHER }clang --target=$triple --gcc-toolchain=/nonexistent" \
      CFLAGS="-g -O2 -fPIE" AR=llvm-ar RANLIB=llvm-ranlib >/dev/null &&
      nice make -s -j8 AR=llvm-ar RANLIB=llvm-ranlib lib/libc.a >/dev/null
  ) || broken "musl's libc.a without the stack protector did not build"
  cp "$in/musl-src/lib/libc.a" "$in/sysroot/usr/lib/libc.a"
}

# DIR/sysroot: the first musl target's runtimes, the thread-less narrow
# libc++'s thread.cpp.o (which the check leaves out only while it has no
# code) replaced by one with code built without the stack protector.
musl_sysroot_with_unprotected_thread_object() {
  musl_sysroot_copy
  grep -q '^#define _LIBCPP_HAS_NO_THREADS' "$in/sysroot/narrow/include/__config_site" ||
    broken "the narrow libc++ is built with threads: its thread.cpp.o is compared as any other"
  printf 'extern "C" void greet_fill(char *);\nextern "C" int greet_unprotected() { char b[64]; greet_fill(b); return b[0]; }\n' \
    >"$in/thread.cpp"
  clang++ --target="$(cat "$in/triple")" -fPIC -O2 -fno-stack-protector -c "$in/thread.cpp" -o "$in/thread.cpp.o"
  (cd "$in" && llvm-ar r sysroot/narrow/lib/libc++.a thread.cpp.o)
}
