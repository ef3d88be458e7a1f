# shellcheck shell=bash
# SPDX-FileCopyrightText: 2026 the greet authors
#
# SPDX-License-Identifier: MIT

# Sourced by bench/run.sh: the lines before the tables, on the machine and
# on each program measured.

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

# One field of /proc/cpuinfo, of the first processor.
cpu_field() { grep -m1 "^$1[[:space:]]*:" /proc/cpuinfo | cut -d: -f2- | sed 's/^ *//'; }

# The figures differ from one processor to another, so the processor is
# named as exactly as /proc/cpuinfo allows (a virtual machine's model name
# may say little more than the vendor).
print_machine() {
  local cpu
  cpu="$(cpu_field 'model name')"
  [[ -n $(cpu_field 'cpu family') ]] &&
    cpu+=" (family $(cpu_field 'cpu family'), model $(cpu_field model), stepping $(cpu_field stepping))"
  grep -qw hypervisor /proc/cpuinfo && cpu+=", virtual machine"
  echo "machine: ${cpu:-$(uname -m)}, $(nproc --all) cores ($(nproc) for the benchmark), Linux $(uname -r)"
}

# Read-ahead decides how much of a file a read-back run brings in: on a fault
# the kernel reads up to this much around the page.
print_read_ahead() { # tree
  local source_device disk
  source_device=$(df --output=source "$1" | tail -1)
  disk=$(lsblk -no PKNAME "$source_device" 2>/dev/null | head -1 || true)
  disk=${disk:-$(basename "$source_device")}
  if [[ -n $disk && -r /sys/block/$disk/queue/read_ahead_kb ]]; then
    echo "read-ahead of $disk, which holds $1: $(cat "/sys/block/$disk/queue/read_ahead_kb") KiB"
  fi
}

# The machine, then each tree's programs, as far as their rows run here.
print_header() {
  : "${build:?}" "${clang_build:?}" "${musl_build:?}" "${musl_i386_build:?}"
  : "${limit:?}" "${musl:?}" "${musl_i386:?}"
  print_machine
  print_read_ahead "$build"
  file_line "$build/bench/greet_floor" "static, not PIE"
  if ((limit)); then
    file_line "$build/bench/greet_no_libc" "static, not PIE, no C library"
  else
    echo "no limit: no program without a C library is written for $(uname -m); its row is left out"
  fi
  describe "$build"
  describe "$clang_build"
  if ((musl)); then
    describe "$musl_build"
    file_line "$musl_build/bench/greet_floor" "linked as greet is there"
  fi
  if ((musl_i386)); then
    describe "$musl_i386_build"
    file_line "$musl_i386_build/bench/greet_floor" "linked as greet is there"
    file_line "$musl_i386_build/bench/greet_no_libc" "static, not PIE, no C library"
  fi
}
