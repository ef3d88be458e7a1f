// SPDX-FileCopyrightText: 2026 the greet authors
//
// SPDX-License-Identifier: MIT

// Records the code a program runs, from its first instruction to its exit,
// for generate-startup-order: the program is started under ptrace and
// single-stepped, and each instruction address seen for the first time is
// written out, as an offset from the load address of the executable, in the
// order the addresses were first reached. Only the executable's own code is
// of interest (greet is a static PIE, so that is all of it); addresses
// outside its mapping are dropped.
//
// Usage: greet_startup_tracer OUT PROGRAM [ARG...]
// The program runs with standard input and output on /dev/null, address
// space randomisation off and the tracer's own environment (run it under
// `env -i` for a repeatable trace).

#include <elf.h>
#include <fcntl.h>
#include <sys/personality.h>
#include <sys/ptrace.h>
#include <sys/uio.h>
#include <sys/user.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <unordered_set>
#include <vector>

namespace {

[[noreturn]] void die(const std::string& message) {
  std::cerr << "greet_startup_tracer: " << message << '\n';
  std::exit(1);
}

// The program counter of the stopped child.
std::uint64_t program_counter(pid_t pid) {
  user_regs_struct regs{};
  iovec vec{&regs, sizeof regs};
  if (::ptrace(PTRACE_GETREGSET, pid, NT_PRSTATUS, &vec) != 0) {
    die(std::string("PTRACE_GETREGSET: ") + std::strerror(errno));
  }
#if defined(__x86_64__)
  // An i386 child's registers come in i386's layout, 17 words with eip the
  // 13th, and the kernel says so by the size it fills in.
  constexpr std::size_t i386_words = 17;
  if (vec.iov_len == i386_words * sizeof(std::uint32_t)) {
    std::array<std::uint32_t, i386_words> words{};
    std::memcpy(words.data(), &regs, sizeof words);
    return words[12];
  }
  return regs.rip;
#elif defined(__aarch64__)
  return regs.pc;
#else
#error "the tracer knows the program counter of x86-64 and AArch64 only"
#endif
}

struct Range {
  std::uint64_t base = 0;  // load address: where file offset 0 is mapped
  std::uint64_t end = 0;   // end of the last mapping of the file
};

// The extent of the executable's mappings in the child, from /proc/PID/maps:
// every line naming the file the child executes.
Range image_range(pid_t pid) {
  std::string path(4096, '\0');
  const std::string link = "/proc/" + std::to_string(pid) + "/exe";
  const ssize_t length = ::readlink(link.c_str(), path.data(), path.size());
  if (length <= 0 || static_cast<std::size_t>(length) == path.size()) die("cannot read " + link);
  path.resize(static_cast<std::size_t>(length));

  Range range;
  std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
  for (std::string line; std::getline(maps, line);) {
    if (line.size() < path.size() || line.compare(line.size() - path.size(), path.size(), path)) {
      continue;
    }
    std::istringstream fields(line);
    std::string span;
    std::string perms;
    std::string offset;
    fields >> span >> perms >> offset;
    const std::uint64_t start = std::stoull(span.substr(0, span.find('-')), nullptr, 16);
    const std::uint64_t stop = std::stoull(span.substr(span.find('-') + 1), nullptr, 16);
    if (std::stoull(offset, nullptr, 16) == 0 && range.base == 0) range.base = start;
    if (stop > range.end) range.end = stop;
  }
  if (range.base == 0) die("no mapping of " + path + " in the traced program");
  return range;
}

// Starts the program traced and returns its process id once the exec has
// happened: stopped before the program's first instruction.
pid_t start_traced(char** argv) {
  const pid_t pid = ::fork();
  if (pid < 0) die(std::string("fork: ") + std::strerror(errno));
  if (pid == 0) {
    const int null_device = ::open("/dev/null", O_RDWR);
    ::dup2(null_device, STDIN_FILENO);
    ::dup2(null_device, STDOUT_FILENO);
    // A fixed address layout makes the trace the same from run to run.
    ::personality(ADDR_NO_RANDOMIZE);
    if (::ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0) ::_exit(126);
    // Stopping lets the parent set its tracing options before the exec.
    if (::raise(SIGSTOP) != 0) ::_exit(126);
    ::execv(argv[0], argv);
    ::_exit(127);
  }
  int status = 0;
  if (::waitpid(pid, &status, 0) != pid || !WIFSTOPPED(status)) die("the child did not stop");
  ::ptrace(PTRACE_SETOPTIONS, pid, nullptr, PTRACE_O_TRACEEXEC | PTRACE_O_EXITKILL);
  ::ptrace(PTRACE_CONT, pid, nullptr, 0);
  if (::waitpid(pid, &status, 0) != pid || !WIFSTOPPED(status) ||
      (status >> 16) != PTRACE_EVENT_EXEC) {
    die(std::string("cannot start ") + argv[0]);
  }
  return pid;
}

// Single-steps the stopped program to its exit and returns the offsets of
// the instructions it ran inside its own image, each once, in order.
std::vector<std::uint64_t> trace(pid_t pid, const Range& range, const char* path) {
  std::unordered_set<std::uint64_t> seen;
  std::vector<std::uint64_t> order;
  long steps = 0;
  int deliver = 0;
  int status = 0;
  for (;;) {
    const std::uint64_t pc = program_counter(pid);
    if (pc >= range.base && pc < range.end && seen.insert(pc - range.base).second) {
      order.push_back(pc - range.base);
    }
    if (::ptrace(PTRACE_SINGLESTEP, pid, nullptr, deliver) != 0) {
      die(std::string("PTRACE_SINGLESTEP: ") + std::strerror(errno));
    }
    deliver = 0;
    if (::waitpid(pid, &status, 0) != pid) die(std::string("waitpid: ") + std::strerror(errno));
    if (WIFEXITED(status) || WIFSIGNALED(status)) break;
    ++steps;
    if (WSTOPSIG(status) != SIGTRAP) deliver = WSTOPSIG(status);  // the program's own signal
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    die(std::string(path) + " did not exit with status 0");
  }
  std::cerr << "greet_startup_tracer: " << steps << " instructions, " << order.size()
            << " distinct addresses\n";
  return order;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) die("usage: greet_startup_tracer OUT PROGRAM [ARG...]");
  std::ofstream out(argv[1]);
  if (!out) die(std::string("cannot write ") + argv[1]);
  const pid_t pid = start_traced(argv + 2);
  // Stopped at the exec event: the new image is mapped and the next step
  // runs its first instruction.
  for (const std::uint64_t offset : trace(pid, image_range(pid), argv[2])) {
    out << std::hex << offset << '\n';
  }
  return out ? 0 : 1;
}
