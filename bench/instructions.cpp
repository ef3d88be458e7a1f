// SPDX-FileCopyrightText: 2026 the greet authors
//
// SPDX-License-Identifier: MIT

// The user-space instructions a program executes: the total of one run under
// valgrind's callgrind tool (valgrind on PATH; "n/a" without it). The run is
// of the program's own file, not the timed copy, and untimed. The processor
// callgrind emulates may make glibc pick other variants of its string
// functions than the real one would.

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "spawn_bench.hpp"

namespace greet_bench {

namespace {

// Runs `command` with no input and its output discarded; its exit status,
// or -1 if it could not be started or did not exit.
int run_quietly(std::vector<std::string> command) {
  std::vector<char*> argv;
  argv.reserve(command.size() + 1);
  for (std::string& arg : command) argv.push_back(arg.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  int status = -1;
  if (::posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0) {
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }
  posix_spawn_file_actions_destroy(&actions);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The instructions of one run of `args` under callgrind; -1 if it failed.
long callgrind(const std::vector<std::string>& args) {
  std::string log = "/tmp/greet_spawn_bench.XXXXXX";
  const int log_fd = ::mkstemp(log.data());
  if (log_fd < 0) return -1;
  ::close(log_fd);
  std::vector<std::string> command = {"valgrind", "--tool=callgrind",
                                      "--callgrind-out-file=/dev/null",
                                      std::string("--log-file=") + log};
  command.insert(command.end(), args.begin(), args.end());
  const int status = run_quietly(command);
  long count = -1;
  std::ifstream report(log);
  for (std::string line; std::getline(report, line);) {
    // "==PID== Collected : 115601"
    const std::size_t at = line.find("Collected :");
    if (at != std::string::npos) count = std::strtol(line.c_str() + at + 11, nullptr, 10);
  }
  ::unlink(log.c_str());
  return status == 0 ? count : -1;
}

}  // namespace

// The instructions one run executes in user space, counted by valgrind's
// callgrind tool; -1 if valgrind is not there or the run failed. Where
// valgrind cannot read the program's debugging information (valgrind 3.19
// gives up on some DWARF 5 forms Clang 14 writes, which the musl builds'
// runtimes carry), it counts a copy without it (objcopy --strip-debug),
// which runs the same instructions.
long instructions(const Program& program) {
  const long count = callgrind(program.args);
  if (count >= 0 || program.args.empty()) return count;
  std::string stripped = "/tmp/greet_spawn_bench_stripped.XXXXXX";
  const int fd = ::mkstemp(stripped.data());
  if (fd < 0) return -1;
  ::close(fd);
  long again = -1;
  if (run_quietly({"objcopy", "--strip-debug", program.args.front(), stripped}) == 0 &&
      ::chmod(stripped.c_str(), 0755) == 0) {
    std::vector<std::string> args = program.args;
    args.front() = stripped;
    again = callgrind(args);
  }
  ::unlink(stripped.c_str());
  return again;
}

}  // namespace greet_bench
