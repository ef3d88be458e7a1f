# shellcheck shell=bash disable=SC2034,SC2154 # variables set and read across the parts of runtimes/build-musl
# SPDX-FileCopyrightText: 2027 the greet authors
#
# SPDX-License-Identifier: MIT

# Sourced by runtimes/build-musl: musl built into the sysroot, with the
# kernel's headers beside its own, then the compiler runtime (libgcc.a)
# and the linker.

# --- musl ---------------------------------------------------------------
# The flags of Debian's own build of it (debian/rules: dpkg-buildflags with
# hardening=+all, --enable-debug; on ppc64el -mlong-double-64), for
# Debian 13's dpkg: -g -O2 -ffile-prefix-map=SOURCE=. -fstack-protector-strong,
# with -fstack-clash-protection on amd64 and arm (Debian's choice of
# architectures), -fcf-protection on amd64 and -mbranch-protection=standard
# on arm64. Here -fstack-protector-strong everywhere, and each of
# -fstack-clash-protection, -fcf-protection (x86) and
# -mbranch-protection=standard (arm64) wherever the target's Clang takes it
# (asked with -Werror, as cmake/Hardening.cmake does: Clang only warns about
# some it ignores). Left out: -D_FORTIFY_SOURCE (musl has no fortified
# functions, it does nothing), the warning flags -Wformat and
# -Werror=format-security, and the link flags (musl's libc.a is not linked
# here). musl's Makefile itself adds -fno-stack-protector for the objects
# that run before the canary is set (crt, ldso, __libc_start_main,
# __init_tls, __stack_chk_fail, __set_thread_area, memset, memcpy).
musl_flags="-g -O2 -fstack-protector-strong"
[[ $arch == ppc64el ]] && musl_flags+=" -mlong-double-64"
wanted=()
case $processor in
  x86_64 | i686) wanted=(-fstack-clash-protection -fcf-protection) ;;
  aarch64) wanted=(-fstack-clash-protection -mbranch-protection=standard) ;;
  *) wanted=(-fstack-clash-protection) ;;
esac
for flag in "${wanted[@]}"; do
  # shellcheck disable=SC2086 # target_flags is a list of flags
  if clang --target="$clang_target" $target_flags -Werror "$flag" -fsyntax-only -x c /dev/null 2>/dev/null; then
    musl_flags+=" $flag"
  else
    say "musl: Clang 14 does not take $flag for $clang_target: built without it"
  fi
done
musl_src=$(fetch_source musl "$musl_version")
run cp -a "$musl_src" "$work/musl-src"
relro_patch=$here/musl-static-pie-relro.patch
say "applying $relro_patch after Debian's patches"
# Exactly (no fuzz): a patch whose context has moved is one to look at again.
patch -d "$work/musl-src" -p1 -s --fuzz=0 --no-backup-if-mismatch <"$relro_patch" >&2 ||
  fail "runtimes/musl-static-pie-relro.patch does not apply to musl $musl_version: no runtimes are built without it"
relr_patch=$here/musl-relr-set-bits.patch
if [[ $relr_set_bits == ON ]]; then
  say "applying $relr_patch"
  patch -d "$work/musl-src" -p1 -s --fuzz=0 --no-backup-if-mismatch <"$relr_patch" >&2 ||
    fail "runtimes/musl-relr-set-bits.patch does not apply to musl $musl_version"
  relr_from=" and runtimes/musl-relr-set-bits.patch"
else
  say "GREET_MUSL_RELR_SET_BITS=OFF: musl's own RELR loop, without $relr_patch"
  relr_from=""
fi
# As debian/rules' copy_fts: musl-fts, which Debian's libc.a holds too.
run mkdir -p "$work/musl-src/src/fts"
run cp "$work/musl-src/debian/musl-fts/fts.c" "$work/musl-src/debian/musl-fts/config.h" "$work/musl-src/src/fts/"
run cp "$work/musl-src/debian/musl-fts/fts.h" "$work/musl-src/include/"
(
  # shellcheck disable=SC2164 # runtimes/build-musl runs with set -e
  cd "$work/musl-src"
  # Static only (Debian's libc.a is position independent too: Debian's
  # compilers make PIE code by default; here -fPIE).
  musl_configure=(--target="$triple" --prefix=/usr --includedir=/usr/include
    --libdir=/usr/lib --syslibdir=/lib --disable-shared --enable-debug
    CC="clang --target=$clang_target --gcc-toolchain=/nonexistent $target_flags")
  # The source's path mapped to "." in C objects, and the assembler's
  # objects (which Clang 14's -ffile-prefix-map leaves alone) given "." as
  # their directory too: the build directory's name is random.
  run ./configure "${musl_configure[@]}" \
    CFLAGS="$musl_flags -fPIE -ffile-prefix-map=$work/musl-src=. -fdebug-compilation-dir=." \
    AR=llvm-ar RANLIB=llvm-ranlib >&2
  # How it was configured, for the record (the flags are in musl-flags.txt).
  printf '%s\n' "${musl_configure[*]}" >"$work/musl-configure.txt"
  run make -s -j"$jobs" AR=llvm-ar RANLIB=llvm-ranlib >&2
  run make -s DESTDIR="$work/musl-install" install-headers install-libs >&2
  sed -n 's/^ARCH = //p' config.mak >"$work/musl-arch.txt"
)
run cp -a "$work/musl-install/usr/include/." "$sysroot/usr/include/"
run cp -a "$work/musl-install/usr/lib/." "$sysroot/usr/lib/"
cp "$musl_src/debian/copyright" "$sysroot/share/licenses/musl.copyright"
# What the checks below and in .ci/musl read: musl's name of the
# architecture and the flags its C files were compiled with.
cp "$work/musl-arch.txt" "$sysroot/musl-arch.txt"
echo "$musl_flags -fPIE" >"$sysroot/musl-flags.txt"
cp "$work/musl-configure.txt" "$sysroot/musl-configure.txt"
# The release it comes from goes into the record too: the SBOM's package
# URL names it (distro=debian-13).
musl_from="musl $musl_version (source package of debian-13, with runtimes/musl-static-pie-relro.patch$relr_from, built for $arch)"
say "musl: compiled with $musl_flags -fPIE"
say "musl: $musl_from"

# The kernel's headers beside musl's.
for d in linux asm asm-generic mtd; do
  for dir in "${kernel_headers[@]}"; do
    [[ -d $dir/$d ]] && run cp -a "$dir/$d" "$sysroot/usr/include/"
  done
done

# --- the compiler runtime and the linker ---------------------------------
run cp "$libgcc" "$sysroot/usr/lib/libgcc.a"
ln -s "$linker" "$sysroot/bin/ld"
link_start="rcrt1.o"
link_end=""
if $gnu_ld; then
  for crt in crtbeginS.o crtendS.o; do
    file=$("$gnu_cc" -print-file-name=$crt)
    [[ -f $file ]] || fail "$gnu_cc has no $crt"
    run cp "$file" "$sysroot/usr/lib/$crt"
  done
  link_start="rcrt1.o crtbeginS.o"
  link_end="crtendS.o"
fi
