# shellcheck shell=bash disable=SC2034,SC2154 # variables set and read across the parts of runtimes/build-musl
# SPDX-FileCopyrightText: 2027 the greet authors
#
# SPDX-License-Identifier: MIT

# Sourced by runtimes/build-musl: the target's facts, the linker it takes,
# and the Debian packages its build needs, named all at once where any is
# missing.
#
# runtimes/build-musl needs: clang, lld, cmake, ninja-build, patchutils,
# xz-utils, dpkg-dev and, for the target's libgcc.a and kernel headers, the
# GNU/Linux cross compiler of its architecture (gcc-TRIPLE) or, for amd64,
# gcc; the machine's libc++-14-dev, libc++abi-14-dev and libunwind-14-dev
# (what the stack-protector check compares with); and deb-src lines for
# Debian's archive, the machine's release and trixie (.ci/enable-deb-src
# adds them).

# The target's facts from the targets table (part of the key): preset
# deb-arch triple processor qemu toolchain compiler-target (clang-target,
# else the triple), and the GNU/Linux target of the same architecture, whose
# cross compiler gives libgcc.a and whose sysroot holds the kernel's headers.
targets=$source_dir/cmake/targets.py
line=$("$targets" list --where triple="$triple" --where toolchain=linux-musl-cross \
  --fields preset,deb-arch,triple,processor,qemu,toolchain,compiler-target)
[[ -n $line ]] || fail "$triple is not a musl target of the targets table"
read -r _ arch _ processor qemu _ clang_target <<<"$line"
gnu_triple=$("$targets" list --where deb-arch="$arch" --fields triple | awk '/-linux-gnu/ { print; exit }')
[[ -n $gnu_triple ]] || fail "the targets table has no GNU/Linux target for $arch"

# What is missing, as Debian packages to install.
missing=()
need() { command -v "$1" >/dev/null || missing+=("$2"); }
need clang clang
need clang++ clang
need ld.lld lld
need llvm-ar llvm
need cmake cmake
need ninja ninja-build
need filterdiff patchutils
need xz xz-utils
need dpkg-source dpkg-dev
need apt-get apt
need llvm-nm llvm
for package in libc++-14-dev libc++abi-14-dev libunwind-14-dev; do
  dpkg-query -W -f '${Status}' "$package" 2>/dev/null | grep -q 'ok installed' || missing+=("$package")
done
[[ $qemu == - ]] || need "qemu-$qemu-static" qemu-user-static
host_arch=$(dpkg --print-architecture)
if [[ $arch == "$host_arch" ]]; then
  gnu_cc=gcc
  need gcc gcc
  kernel_headers=(/usr/include /usr/include/"$gnu_triple")
  [[ -d /usr/include/linux ]] || missing+=(linux-libc-dev)
else
  gnu_cc=$gnu_triple-gcc
  need "$gnu_cc" "gcc-$gnu_triple"
  kernel_headers=(/usr/"$gnu_triple"/include)
  [[ -d /usr/$gnu_triple/include/linux ]] || missing+=("linux-libc-dev-$arch-cross")
fi
# GNU ld where lld 14 cannot make the static PIE: s390x, which lld 14 does
# not know; riscv64, whose GCC-built libgcc.a needs linker relaxation, which
# lld 14 lacks; mips, where lld 14 rejects the C++ runtime's personality
# references in a static PIE. GNU ld does not define __dso_handle itself,
# so those links also take GCC's crtbeginS.o and crtendS.o.
gnu_ld=false
case $processor in s390x | riscv64 | mips*) gnu_ld=true ;; esac
# riscv64: no linker relaxation (lld 14 has none, and GNU ld does not need it).
target_flags=""
if [[ $processor == riscv64 ]]; then target_flags="-mno-relax"; fi
if $gnu_ld; then
  linker=/usr/bin/$gnu_triple-ld
  [[ -x $linker ]] || missing+=("binutils-$gnu_triple")
else
  linker=$(command -v ld.lld || true)
fi
if ((${#missing[@]})); then
  mapfile -t missing < <(printf '%s\n' "${missing[@]}" | sort -u)
  fail "missing Debian packages: ${missing[*]} (apt-get install ${missing[*]})"
fi
