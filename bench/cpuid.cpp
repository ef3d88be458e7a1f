// SPDX-FileCopyrightText: 2026 the greet authors
//
// SPDX-License-Identifier: MIT

// The CPUID instructions a program runs (x86-64), and what one takes here.
// The C library's start-up asks the processor what it is with the CPUID
// instruction, dozens of times. On real hardware that takes well under a
// microsecond each; in a virtual machine every one exits to the hypervisor,
// and costs as much as several page faults, which makes that start-up cost
// very differently from one machine to another. So the benchmark counts
// them, in one traced run each, every one made to stop the program (CPUID
// faulting) and run for it by the tracer; and times one on this machine in
// the benchmark itself. Where CPUID faulting is not to be had (another
// processor, or a kernel or hypervisor without it) the count is n/a; off
// x86-64 the time is left out too.

#if defined(__x86_64__)
#include <asm/prctl.h>
#include <cpuid.h>
#include <sys/ptrace.h>
#include <sys/syscall.h>
#include <sys/user.h>
#include <sys/wait.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#endif

#include "spawn_bench.hpp"

namespace greet_bench {

#if defined(__x86_64__)

namespace {

// An address in the traced process, as ptrace takes it.
void* tracee_address(unsigned long long address) {
  return reinterpret_cast<void*>(address);  // NOLINT(performance-no-int-to-ptr)
}

// Makes the traced process, stopped in user mode, ask the kernel for CPUID
// faulting (arch_prctl(ARCH_SET_CPUID, 0)): a system call instruction is
// written over the one it is about to run, stepped over, and the
// instruction and registers are put back. False where that fails, as on a
// processor or kernel without CPUID faulting.
bool ask_cpuid_faulting(pid_t pid) {
  user_regs_struct saved{};
  if (::ptrace(PTRACE_GETREGS, pid, nullptr, &saved) != 0) return false;
  void* const text = tracee_address(saved.rip);
  errno = 0;
  const long word = ::ptrace(PTRACE_PEEKTEXT, pid, text, nullptr);
  if (errno != 0) return false;
  const auto with_syscall =
      static_cast<long>((static_cast<unsigned long>(word) & ~0xffffUL) | 0x050fUL);  // syscall
  user_regs_struct call = saved;
  call.rax = SYS_arch_prctl;
  call.orig_rax = ~0ULL;
  call.rdi = ARCH_SET_CPUID;
  call.rsi = 0;
  int status = 0;
  const bool stepped = ::ptrace(PTRACE_POKETEXT, pid, text, with_syscall) == 0 &&
                       ::ptrace(PTRACE_SETREGS, pid, nullptr, &call) == 0 &&
                       ::ptrace(PTRACE_SINGLESTEP, pid, nullptr, 0) == 0 &&
                       ::waitpid(pid, &status, 0) == pid && WIFSTOPPED(status) &&
                       ::ptrace(PTRACE_GETREGS, pid, nullptr, &call) == 0;
  const bool restored = ::ptrace(PTRACE_POKETEXT, pid, text, word) == 0 &&
                        ::ptrace(PTRACE_SETREGS, pid, nullptr, &saved) == 0;
  return stepped && restored && call.rax == 0;
}

// If the traced process stopped on a CPUID instruction (SIGSEGV, with CPUID
// faulting on), runs it for the process and moves it past it.
bool emulate_cpuid(pid_t pid) {
  user_regs_struct regs{};
  if (::ptrace(PTRACE_GETREGS, pid, nullptr, &regs) != 0) return false;
  errno = 0;
  const long at = ::ptrace(PTRACE_PEEKTEXT, pid, tracee_address(regs.rip), nullptr);
  if (errno != 0 || (static_cast<unsigned long>(at) & 0xffffUL) != 0xa20fUL) return false;
  unsigned a = 0;
  unsigned b = 0;
  unsigned c = 0;
  unsigned d = 0;
  __cpuid_count(static_cast<unsigned>(regs.rax), static_cast<unsigned>(regs.rcx), a, b, c, d);
  regs.rax = a;
  regs.rbx = b;
  regs.rcx = c;
  regs.rdx = d;
  regs.rip += 2;
  return ::ptrace(PTRACE_SETREGS, pid, nullptr, &regs) == 0;
}

}  // namespace

// How long one CPUID instruction takes here, in microseconds.
double cpuid_micros() {
  constexpr int count = 2000;
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < count; ++i) {
    unsigned a = 0;
    unsigned b = 0;
    unsigned c = 0;
    unsigned d = 0;
    __cpuid_count(0, 0, a, b, c, d);
    asm volatile("" : : "r"(a), "r"(b), "r"(c), "r"(d));
  }
  const auto end = std::chrono::steady_clock::now();
  return std::chrono::duration<double, std::micro>(end - start).count() / count;
}

// The CPUID instructions one run executes, or -1 where they cannot be
// counted. The program is traced; right after its exec it is made to turn
// CPUID faulting on, so that each CPUID stops it with SIGSEGV, and the
// tracer runs the instruction for it. (A separate run: the instruction
// written for one step makes a page of its code private.)
long cpuid_count(const Program& program) {
  const pid_t pid = start_traced(program);
  int status = 0;
  const auto stopped = [pid, &status]() {
    return ::waitpid(pid, &status, 0) == pid && WIFSTOPPED(status);
  };
  // The stop before the exec, the exec event, then one step out of the exec
  // into user mode.
  bool counting =
      stopped() &&
      ::ptrace(PTRACE_SETOPTIONS, pid, nullptr, PTRACE_O_TRACEEXEC | PTRACE_O_EXITKILL) == 0 &&
      ::ptrace(PTRACE_CONT, pid, nullptr, 0) == 0 && stopped() &&
      status >> 16 == PTRACE_EVENT_EXEC && ::ptrace(PTRACE_SINGLESTEP, pid, nullptr, 0) == 0 &&
      stopped() && ask_cpuid_faulting(pid);
  if (!counting) ::kill(pid, SIGKILL);
  long count = 0;
  ::ptrace(PTRACE_CONT, pid, nullptr, 0);
  while (stopped()) {
    int deliver = WSTOPSIG(status);
    if (deliver == SIGSEGV && emulate_cpuid(pid)) {
      ++count;
      deliver = 0;
    }
    ::ptrace(PTRACE_CONT, pid, nullptr, deliver);
  }
  return counting && WIFEXITED(status) && WEXITSTATUS(status) == 0 ? count : -1;
}

#else

double cpuid_micros() { return -1; }
long cpuid_count(const Program&) { return -1; }

#endif

}  // namespace greet_bench
