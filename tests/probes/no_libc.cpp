// SPDX-FileCopyrightText: 2026 the greet authors
//
// SPDX-License-Identifier: MIT

// The least a static program can be: no C library and no start-up code. The
// kernel enters _start, which ends the process with exit_group(0) at once,
// so it runs wherever the kernel can load and start a program at all. The
// memory-limit tests find with it the smallest limit under which the kernel
// starts any static program. Linked statically with -nostdlib and without a
// stack protector (there is no C library to set up its canary).

// The entry point the linker looks for. (The name is reserved: it is the C
// library's to define, and here there is none.)
// NOLINTNEXTLINE(bugprone-reserved-identifier)
extern "C" [[noreturn]] void _start() {
#if defined(__x86_64__)
  asm volatile("syscall" : : "a"(231), "D"(0) : "rcx", "r11", "memory");  // exit_group
#elif defined(__i386__)
  asm volatile("int $0x80" : : "a"(252), "b"(0) : "memory");  // exit_group
#elif defined(__aarch64__)
  register long number asm("x8") = 94;  // exit_group
  register long status asm("x0") = 0;
  asm volatile("svc #0" : : "r"(number), "r"(status) : "memory");
#else
#error "the no-libc program makes its system call on x86-64, i386 and AArch64 only"
#endif
  __builtin_unreachable();
}
