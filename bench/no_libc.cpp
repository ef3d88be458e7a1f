// SPDX-FileCopyrightText: 2026 the greet authors
//
// SPDX-License-Identifier: MIT

// The limit: the same five bytes and status with no C library and no start-up
// code at all. The kernel enters _start, which makes the write(2) and
// exit_group(2) system calls itself, so what this program costs is what the
// kernel costs to start, run and end any static program: the exec, the first
// page of code, the stack it set up, the exit. The greeting is built on that
// stack, so no page of data is touched. Linked statically with -nostdlib and
// without a stack protector (there is no C library to set up its canary).
//
// Written for x86-64, AArch64 and i386; bench/CMakeLists.txt builds it where
// the host compiler targets x86-64 or AArch64, and in the musl-i386 tree
// (with that toolchain's compiler, linked with nothing else).

#include <array>

namespace {

#if defined(__x86_64__)
constexpr long write_call = 1;
constexpr long exit_group_call = 231;

long system_call(long number, long first, long second, long third) {
  long result = 0;
  asm volatile("syscall"
               : "=a"(result)
               : "a"(number), "D"(first), "S"(second), "d"(third)
               : "rcx", "r11", "memory");
  return result;
}
#elif defined(__aarch64__)
constexpr long write_call = 64;
constexpr long exit_group_call = 94;

long system_call(long number, long first, long second, long third) {
  long result = 0;
  asm volatile(
      "mov x8, %1\n\t"
      "mov x0, %2\n\t"
      "mov x1, %3\n\t"
      "mov x2, %4\n\t"
      "svc #0\n\t"
      "mov %0, x0"
      : "=r"(result)
      : "r"(number), "r"(first), "r"(second), "r"(third)
      : "x0", "x1", "x2", "x8", "memory");
  return result;
}
#elif defined(__i386__)
constexpr long write_call = 4;
constexpr long exit_group_call = 252;

// The kernel's gate for 32-bit system calls; ebx is free, since the program
// is not position-independent.
long system_call(long number, long first, long second, long third) {
  long result = 0;
  asm volatile("int $0x80"
               : "=a"(result)
               : "a"(number), "b"(first), "c"(second), "d"(third)
               : "memory");
  return result;
}
#else
#error "the no-libc program makes system calls on x86-64, AArch64 and i386 only"
#endif

}  // namespace

// The entry point the linker looks for; the kernel jumps to it with the
// stack holding the argument count, arguments and environment, which this
// program does not read. (The name is reserved: it is the C library's to
// define, and here there is none.)
// NOLINTNEXTLINE(bugprone-reserved-identifier,cert-dcl37-c,cert-dcl51-cpp)
extern "C" [[noreturn]] void _start() {
  const std::array<char, 5> greeting = {'H', 'e', 'l', 'l', 'o'};
  const long written = system_call(write_call, 1, reinterpret_cast<long>(greeting.data()),
                                   static_cast<long>(greeting.size()));
  system_call(exit_group_call, written == static_cast<long>(greeting.size()) ? 0 : 1, 0, 0);
  __builtin_unreachable();
}
