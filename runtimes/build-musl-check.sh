# shellcheck shell=bash disable=SC2154 # variables read across the parts of runtimes/build-musl
# SPDX-FileCopyrightText: 2027 the greet authors
#
# SPDX-License-Identifier: MIT

# Sourced by runtimes/build-musl: the objects the link starts and ends
# with, the record of what the sysroot holds, and the sysroot's checks: a
# static PIE linked and run with each libc++, and the stack protector.

# musl's crti.o and crtn.o give _init and _fini the prologue and epilogue
# of .init and .fini; only an object with code in those sections needs
# them (without, musl's start-up calls an empty _init of its own).
init_users=()
# shellcheck disable=SC2086 # lists of file names
for file in rcrt1.o ${link_start#rcrt1.o} $link_end $link_libraries ../../narrow/lib/libc++.a; do
  file=$sysroot/usr/lib/$file
  [[ -f $file ]] || continue
  if llvm-readelf -SW "$file" 2>/dev/null | grep -Eq '[[:space:]]\.(init|fini)[[:space:]]'; then
    init_users+=("${file##*/}")
  fi
done
if ((${#init_users[@]})); then
  say "crti.o and crtn.o linked: .init or .fini code in ${init_users[*]}"
  link_start="rcrt1.o crti.o${link_start#rcrt1.o}"
  link_end="${link_end:+$link_end }crtn.o"
else
  say "crti.o and crtn.o left out: no object of the link has .init or .fini code"
fi

# --- what it holds, and a static PIE linked and run with it --------------
{
  echo "# component version source"
  echo "musl $musl_version $musl_from"
  for lib in libc++ libc++abi libunwind; do
    [[ $link_libraries == *"$lib.a"* ]] &&
      echo "$lib $llvm_version llvm-toolchain-14 $llvm_version (source package, with runtimes/${libcxx_patch##*/})"
  done
  echo "libgcc ${libgcc_package#* } $libgcc_package (binary package)"
  [[ $link_libraries == *libgcc_eh.a* ]] && echo "libgcc_eh ${libgcc_package#* } $libgcc_package (binary package)"
  echo "kernel-headers ${headers_package#* } $headers_package (binary package)"
} >"$work/runtimes.txt"
# The program: an exception thrown and caught through libc++abi and the
# unwinder, and the RELRO check of runtimes/check_relro.c.
cat >"$work/check.cpp" <<'EOF'
#include <iostream>
#include <stdexcept>
extern "C" int greet_check_relro(void);
int main() {
  if (greet_check_relro() != 0) return 1;
  try {
    throw std::runtime_error("ok");
  } catch (const std::exception& e) {
    std::cout << e.what();
  }
}
EOF
echo "$link_libraries" >"$sysroot/link-libraries.txt"
echo "$link_start" >"$sysroot/link-start.txt"
echo "$link_end" >"$sysroot/link-end.txt"
echo "$target_flags" >"$sysroot/target-flags.txt"
# Linked with each libc++: the whole one, and the narrow one (its
# configuration header found first), as greet is.
variants=(whole)
[[ -f $sysroot/narrow/lib/libc++.a ]] && variants+=(narrow)
for variant in "${variants[@]}"; do
  narrow=()
  [[ $variant == narrow ]] && narrow=(-I "$sysroot/narrow/include")
  run clang++ --target="$clang_target" --sysroot="$sysroot" -B"$sysroot/bin" -nostdinc++ \
    --gcc-toolchain="$sysroot" $target_flags "${narrow[@]}" -isystem "$sysroot/usr/include/c++/v1" -fPIE -O2 \
    -c "$work/check.cpp" -o "$work/check-$variant.o"
done
run clang --target="$clang_target" --sysroot="$sysroot" --gcc-toolchain="$sysroot" $target_flags \
  -fPIE -O2 -c "$here/check_relro.c" -o "$work/check_relro.o"
read -r -a libraries <<<"$link_libraries"
read -r -a start <<<"$link_start"
read -r -a end <<<"$link_end"
link_flags=()
[[ -f $sysroot/local.map ]] && link_flags=("-Wl,--version-script=$sysroot/local.map")
for variant in "${variants[@]}"; do
  linked=()
  for library in "${libraries[@]}"; do
    if [[ $variant == narrow && $library == libc++.a ]]; then
      linked+=("$sysroot/narrow/lib/libc++.a")
    else
      linked+=("$sysroot/usr/lib/$library")
    fi
  done
  check=$work/check-$variant
  run clang++ --target="$clang_target" --sysroot="$sysroot" -B"$sysroot/bin" -static-pie -nostdlib \
    "${link_flags[@]}" -Wl,-z,relro -o "$check" "${start[@]/#/$sysroot/usr/lib/}" "$check.o" "$work/check_relro.o" \
    "${linked[@]}" "${end[@]/#/$sysroot/usr/lib/}"
  if readelf -lW "$check" | grep -q INTERP; then
    fail "a static PIE linked with these runtimes ($variant libc++) has a program interpreter"
  fi
  # Only relocations that musl's static-PIE start-up applies.
  "$here/check-relocations" "$check" >&2 ||
    fail "a static PIE linked with these runtimes ($variant libc++) has relocations that musl does not apply"
  runner=()
  [[ $qemu == - ]] || runner=("qemu-$qemu-static")
  [[ $(run "${runner[@]}" "$check") == ok ]] ||
    fail "a static PIE linked with these runtimes ($variant libc++) does not run, or runs with its RELRO pages writable"
  say "a static PIE linked with these runtimes ($variant libc++) ran, its RELRO pages read-only"
done
# Every runtime built with the stack protector, as Debian's builds are
# (the check reads the versions from runtimes.txt; the sysroot is still
# in the work directory, so no build takes it as finished).
mv "$work/runtimes.txt" "$sysroot/runtimes.txt"
GREET_RUNTIMES_CACHE=$cache run "$here/check-stack-protector" "$triple" "$sysroot" >&2 ||
  fail "the runtimes were not all built with the stack protector"
