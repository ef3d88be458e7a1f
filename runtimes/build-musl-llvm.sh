# shellcheck shell=bash disable=SC2034,SC2154 # variables set and read across the parts of runtimes/build-musl
# SPDX-FileCopyrightText: 2027 the greet authors
#
# SPDX-License-Identifier: MIT

# Sourced by runtimes/build-musl: libc++, libc++abi and libunwind built
# into the sysroot from Debian's llvm-toolchain-14, and the narrow libc++
# beside them.

# --- libc++, libc++abi, libunwind ----------------------------------------
llvm_src=$(fetch_source llvm-toolchain-14 "$llvm_version")
run cp -a "$llvm_src" "$work/llvm-src"
llvm_src=$work/llvm-src
libcxx_patch=$here/libcxx-no-wide-characters-musl.patch
say "applying $libcxx_patch after Debian's patches"
patch -d "$llvm_src" -p1 -s --fuzz=0 --no-backup-if-mismatch <"$libcxx_patch" >&2 ||
  fail "runtimes/libcxx-no-wide-characters-musl.patch does not apply to llvm-toolchain-14 $llvm_version"
rtti_patch=$here/libcxx-locale-no-rtti.patch
say "applying $rtti_patch"
patch -d "$llvm_src" -p1 -s --fuzz=0 --no-backup-if-mismatch <"$rtti_patch" >&2 ||
  fail "runtimes/libcxx-locale-no-rtti.patch does not apply to llvm-toolchain-14 $llvm_version"
# --gcc-toolchain keeps Clang from taking a GNU cross toolchain's headers.
# -ffile-prefix-map: the build directory's name is random; the runtimes, and
# so greet, must not depend on it (runtimes/check-build-paths).
flags="--gcc-toolchain=$sysroot $target_flags -fPIC -ffunction-sections -fdata-sections -fstack-protector-strong"
flags+=" -ffile-prefix-map=$work=/build"
# libunwind 14 has no s390x: there libc++abi unwinds with libgcc_eh.a, GCC's
# unwinder, from the same package as libgcc.a.
unwinder=(-DLIBCXXABI_USE_LLVM_UNWINDER=ON -DLIBCXXABI_ENABLE_STATIC_UNWINDER=ON)
runtimes="libcxx;libcxxabi;libunwind"
link_libraries="libc++.a libc++abi.a libunwind.a libc.a libgcc.a"
if [[ $clang_target == armv5* ]]; then
  # ARMv5TE (armel) has no atomic instructions, so Clang calls __atomic_*
  # functions; GCC's libatomic.a selects its own with IFUNC relocations,
  # which musl cannot apply. runtimes/atomic_armv5.c gives them, on
  # libgcc.a's __sync_* functions (the kernel's user helpers).
  link_libraries="libc++.a libc++abi.a libunwind.a libgreet_atomic.a libc.a libgcc.a"
  run clang --target="$clang_target" --sysroot="$sysroot" --gcc-toolchain="$sysroot" -O2 -fPIC \
    -fstack-protector-strong -c "$here/atomic_armv5.c" -o "$work/atomic_armv5.o"
  run llvm-ar rcs "$sysroot/usr/lib/libgreet_atomic.a" "$work/atomic_armv5.o"
fi
if [[ $processor == s390x ]]; then
  unwinder=(-DLIBCXXABI_USE_LLVM_UNWINDER=OFF)
  runtimes="libcxx;libcxxabi"
  link_libraries="libc++.a libc++abi.a libgcc_eh.a libgreet_dl_find_object.a libc.a libgcc.a"
  libgcc_eh=$(dirname "$libgcc")/libgcc_eh.a
  [[ -f $libgcc_eh ]] || fail "$gnu_cc has no libgcc_eh.a beside $libgcc"
  run cp "$libgcc_eh" "$sysroot/usr/lib/libgcc_eh.a"
  # GCC's unwinder finds unwind tables with glibc's _dl_find_object, which
  # musl lacks: runtimes/dl_find_object.c gives it from dl_iterate_phdr.
  run clang --target="$clang_target" --sysroot="$sysroot" --gcc-toolchain="$sysroot" -O2 -fPIC \
    -fstack-protector-strong -c "$here/dl_find_object.c" -o "$work/dl_find_object.o"
  run llvm-ar rcs "$sysroot/usr/lib/libgreet_dl_find_object.a" "$work/dl_find_object.o"
fi
if $gnu_ld; then
  # GNU ld (its s390x and riscv64 backends at least) gives every weak
  # definition of a PIE (the C++ runtime's typeinfo and vtables, inline
  # functions) a dynamic symbol and symbolic relocations against it
  # (R_390_64, R_RISCV_64), which musl's static-PIE start-up does not
  # apply: left at their link-time values, they crash on s390x. A static
  # program exports nothing, so every link makes all its symbols local,
  # and those relocations relative.
  printf '{\n  local: *;\n};\n' >"$sysroot/local.map"
fi
for lib in ${runtimes//;/ }; do
  cp "$llvm_src/$lib/LICENSE.TXT" "$sysroot/share/licenses/$lib.LICENSE.TXT"
done
configure_runtimes "$work/llvm-build" "$runtimes" ON "${unwinder[@]}"
run cmake --build "$work/llvm-build" -j "$jobs" >&2
DESTDIR=$sysroot run cmake --install "$work/llvm-build" >&2
if [[ $wide_characters == OFF ]]; then
  # The narrow libc++: only its archive and its configuration header are
  # taken (libc++abi and libunwind, configured beside it as its build
  # needs them, are not built: the first build's are the ones linked).
  # Every other header must be the first build's, byte for byte. Without
  # threads and with -fno-threadsafe-statics (greet starts no thread):
  # libc++abi, the first build's, keeps its own locks, on musl's pthread
  # functions, and needs nothing of libc++'s threading.
  # Its locale.cpp without RTTI (runtimes/libcxx-locale-no-rtti.patch):
  # the facets' typeinfo objects would take a second RELRO page.
  narrow_options=("${unwinder[@]}")
  [[ $locale_rtti == OFF ]] && narrow_options+=(-DGREET_LIBCXX_LOCALE_NO_RTTI=ON)
  if [[ $narrow_threads == OFF ]]; then
    cxx_extra=-fno-threadsafe-statics configure_runtimes "$work/narrow-build" "$runtimes" OFF \
      "${narrow_options[@]}" -DLIBCXX_ENABLE_THREADS=OFF
  else
    configure_runtimes "$work/narrow-build" "$runtimes" OFF "${narrow_options[@]}"
  fi
  run cmake --build "$work/narrow-build" -j "$jobs" --target cxx_static >&2
  DESTDIR=$work/narrow-install run cmake --install "$work/narrow-build/libcxx" >&2
  grep -q '^#define _LIBCPP_HAS_NO_WIDE_CHARACTERS' "$work/narrow-install/usr/include/c++/v1/__config_site" ||
    fail "the narrow libc++'s __config_site does not leave out wide characters"
  if [[ $narrow_threads == OFF ]]; then
    grep -q '^#define _LIBCPP_HAS_NO_THREADS' "$work/narrow-install/usr/include/c++/v1/__config_site" ||
      fail "the narrow libc++'s __config_site does not leave out threads"
  fi
  # ctype<char>'s typeinfo, there only when locale.cpp was built with RTTI.
  ctype_typeinfo=$(llvm-nm --defined-only "$work/narrow-install/usr/lib/libc++.a" 2>/dev/null |
    grep -c ' _ZTINSt3__15ctypeIcEE$' || true)
  if [[ $locale_rtti == OFF && $ctype_typeinfo != 0 ]]; then
    fail "the narrow libc++'s locale.cpp was built with RTTI: it defines ctype<char>'s typeinfo"
  elif [[ $locale_rtti == ON && $ctype_typeinfo == 0 ]]; then
    fail "the narrow libc++ defines no typeinfo for ctype<char>, though its locale.cpp keeps RTTI"
  fi
  diff -r -q -x __config_site "$work/narrow-install/usr/include/c++/v1" "$sysroot/usr/include/c++/v1" >&2 ||
    fail "the narrow libc++'s headers differ from the first build's in more than __config_site"
  run mkdir -p "$sysroot/narrow/lib" "$sysroot/narrow/include"
  run cp "$work/narrow-install/usr/lib/libc++.a" "$sysroot/narrow/lib/libc++.a"
  run cp "$work/narrow-install/usr/include/c++/v1/__config_site" "$sysroot/narrow/include/__config_site"
fi
echo "$options" >"$sysroot/options.txt"
cp "$work/llvm-options.txt" "$sysroot/llvm-options.txt"
"$here"/check-build-paths "$sysroot" "$work" >&2
