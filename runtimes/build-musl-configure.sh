# shellcheck shell=bash disable=SC2154 # variables read across the parts of runtimes/build-musl
# SPDX-FileCopyrightText: 2027 the greet authors
#
# SPDX-License-Identifier: MIT

# Sourced by runtimes/build-musl: configure_runtimes, the configuration of
# a build of LLVM's runtimes (runtimes/build-musl-llvm.sh runs it).

# configure_runtimes BUILD-DIR RUNTIMES WIDE-CHARACTERS CMAKE-OPTIONS...
# Each build's options but those naming this machine's paths go into the
# sysroot's llvm-options.txt ("NAME: -DOPTION=VALUE ..." for each of the
# builds, the whole and the narrow, BUILD-DIR's name less -build), the
# flags with the sysroot as SYSROOT, for the record of what greet carries.
# cxx_extra (in the environment of the call) is added to the C++ flags.
configure_runtimes() {
local cxx_flags=$flags${cxx_extra:+ $cxx_extra}
local shown_flags=${flags//$sysroot/SYSROOT} shown_cxx_flags=${cxx_flags//$sysroot/SYSROOT}
local recorded=(-DCMAKE_BUILD_TYPE=Release -DCMAKE_C_FLAGS="${shown_flags//$work/BUILD}"
  ${cxx_extra:+-DCMAKE_CXX_FLAGS="${shown_cxx_flags//$work/BUILD}"}
  -DLLVM_ENABLE_RUNTIMES="$2"
  -DLIBCXX_ENABLE_WIDE_CHARACTERS="$3" -DLIBCXXABI_SILENT_TERMINATE="$silent_terminate"
  -DLIBCXX_HAS_MUSL_LIBC=ON -DLIBCXX_CXX_ABI=libcxxabi
  -DLIBCXX_ENABLE_SHARED=OFF -DLIBCXXABI_ENABLE_SHARED=OFF -DLIBUNWIND_ENABLE_SHARED=OFF
  -DLIBCXX_ENABLE_EXPERIMENTAL_LIBRARY=OFF -DLIBCXX_ENABLE_FILESYSTEM=OFF
  -DLIBCXX_USE_COMPILER_RT=OFF -DLIBCXXABI_USE_COMPILER_RT=OFF -DLIBUNWIND_USE_COMPILER_RT=OFF
  "${@:4}")
local name=${1##*/}
printf '%s: %s\n' "${name%-build}" "${recorded[*]}" >>"$work/llvm-options.txt"
run cmake -G Ninja -S "$llvm_src/runtimes" -B "$1" -Wno-dev \
  -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_INSTALL_PREFIX=/usr \
  -DCMAKE_SYSTEM_NAME=Linux -DCMAKE_SYSTEM_PROCESSOR="$processor" \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_ASM_COMPILER=clang \
  -DCMAKE_C_COMPILER_TARGET="$clang_target" -DCMAKE_CXX_COMPILER_TARGET="$clang_target" \
  -DCMAKE_ASM_COMPILER_TARGET="$clang_target" \
  -DCMAKE_AR="$(command -v llvm-ar)" -DCMAKE_RANLIB="$(command -v llvm-ranlib)" \
  -DCMAKE_SYSROOT="$sysroot" -DCMAKE_TRY_COMPILE_TARGET_TYPE=STATIC_LIBRARY \
  -DCMAKE_C_FLAGS="$flags" -DCMAKE_CXX_FLAGS="$cxx_flags" -DCMAKE_ASM_FLAGS="$flags" \
  -DLLVM_ENABLE_RUNTIMES="$2" -DLLVM_INCLUDE_TESTS=OFF \
  -DLIBCXX_ENABLE_WIDE_CHARACTERS="$3" -DLIBCXXABI_SILENT_TERMINATE="$silent_terminate" \
  -DLIBCXX_HAS_MUSL_LIBC=ON -DLIBCXX_CXX_ABI=libcxxabi \
  -DLIBCXX_ENABLE_SHARED=OFF -DLIBCXXABI_ENABLE_SHARED=OFF -DLIBUNWIND_ENABLE_SHARED=OFF \
  -DLIBCXX_ENABLE_EXPERIMENTAL_LIBRARY=OFF -DLIBCXX_ENABLE_FILESYSTEM=OFF \
  -DLIBCXX_INCLUDE_BENCHMARKS=OFF \
  -DLIBCXX_INCLUDE_TESTS=OFF -DLIBCXXABI_INCLUDE_TESTS=OFF -DLIBUNWIND_INCLUDE_TESTS=OFF \
  -DLIBCXX_INCLUDE_DOCS=OFF -DLIBUNWIND_INCLUDE_DOCS=OFF \
  -DLIBCXX_USE_COMPILER_RT=OFF -DLIBCXXABI_USE_COMPILER_RT=OFF -DLIBUNWIND_USE_COMPILER_RT=OFF \
  "${@:4}" >&2
}
