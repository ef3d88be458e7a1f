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
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "spawn_bench.hpp"

namespace greet_bench {

// The instructions one run executes in user space, counted by valgrind's
// callgrind tool; -1 if valgrind is not there or the run failed.
long instructions(const Program& program) {
  std::string log = "/tmp/greet_spawn_bench.XXXXXX";
  const int log_fd = ::mkstemp(log.data());
  if (log_fd < 0) return -1;
  ::close(log_fd);
  std::vector<std::string> args = {"valgrind", "--tool=callgrind", "--callgrind-out-file=/dev/null",
                                   std::string("--log-file=") + log};
  args.insert(args.end(), program.args.begin(), program.args.end());
  std::vector<char*> argv;
  argv.reserve(args.size() + 1);
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  int status = -1;
  if (::posix_spawnp(&pid, "valgrind", &actions, nullptr, argv.data(), environ) == 0) {
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }
  posix_spawn_file_actions_destroy(&actions);

  long count = -1;
  std::ifstream report(log);
  for (std::string line; std::getline(report, line);) {
    // "==PID== Collected : 115601"
    const std::size_t at = line.find("Collected :");
    if (at != std::string::npos) count = std::strtol(line.c_str() + at + 11, nullptr, 10);
  }
  ::unlink(log.c_str());
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? count : -1;
}

}  // namespace greet_bench
