# shellcheck shell=bash disable=SC2154 # variables read across the parts of runtimes/check-stack-protector
# SPDX-FileCopyrightText: 2027 the greet authors
#
# SPDX-License-Identifier: MIT

# Sourced by runtimes/check-stack-protector: libc++.a (and the narrow
# one), libc++abi.a and libunwind.a against the machine's own.

# --- libc++, libc++abi, libunwind against the machine's own --------------
# (the narrow libc++ of narrow/lib, where there is one, against
# Debian's libc++ too: the objects it has are the same sources, less their
# wide-character code)
libs=(c++ c++abi unwind)
[[ -f $sysroot/narrow/lib/libc++.a ]] && libs+=(narrow/c++)
for name in "${libs[@]}"; do
  lib=${name#narrow/}
  ours=$sysroot/usr/lib/lib$lib.a
  [[ $name == narrow/* ]] && ours=$sysroot/narrow/lib/lib$lib.a
  if [[ $lib == unwind && ! -f $ours ]]; then
    grep -q libgcc_eh "$sysroot/link-libraries.txt" ||
      fail "$sysroot has no libunwind.a and does not unwind with libgcc_eh.a"
    echo "libunwind.a: none (this target unwinds with libgcc_eh.a of Debian's GCC)"
    continue
  fi
  package=lib$lib-14-dev
  [[ $lib == unwind ]] && package=libunwind-14-dev
  version=$(dpkg-query -W -f '${Version}' "$package" 2>/dev/null) ||
    fail "$package is not installed: Debian's build of lib$lib.a to compare with (apt-get install $package)"
  [[ $version == "$llvm_version" ]] ||
    fail "the machine's $package is at $version, not at the $llvm_version of $sysroot"
  host_arch=$(dpkg --print-architecture)
  want=$(protected "/usr/lib/llvm-14/lib/lib$lib.a")
  if [[ $name == narrow/c++ ]] &&
    grep -q '^#define _LIBCPP_HAS_NO_THREADS' "$sysroot/narrow/include/__config_site"; then
    # Built without threads: the five thread objects (see the header).
    have=$(protected "$ours")
    for object in condition_variable.cpp.o future.cpp.o mutex.cpp.o shared_mutex.cpp.o thread.cpp.o; do
      grep -qxF "$object" <<<"$have" && continue
      code=$(defined_code "$ours" "$object")
      left=$(grep -v '^_ZNSt3__111__call_once' <<<"$code" | sed '/^$/d' || true)
      if [[ -z $code ]]; then
        echo "narrow/libc++.a: $object has no code without threads: not compared"
      elif [[ -z $left && $object == mutex.cpp.o ]]; then
        echo "narrow/libc++.a: $object has only std::__call_once without threads, with no local to protect: not compared"
      else
        continue
      fi
      want=$(grep -vxF "$object" <<<"$want" || true)
    done
  fi
  if [[ $arch == "$host_arch" ]]; then
    compare "${name%"$lib"}lib$lib.a" "$ours" "$want" "Debian's $package:$host_arch $version" 0 ""
  else
    compare "${name%"$lib"}lib$lib.a" "$ours" "$want" "Debian's $package:$host_arch $version" \
      5 "code for $arch, not $host_arch"
  fi
done
