// SPDX-FileCopyrightText: 2026 the greet authors
//
// SPDX-License-Identifier: MIT

// A program's minor faults and peak resident memory, in separate, untimed
// runs in each page-cache state. The program is traced, and /proc/PID/stat
// and /proc/PID/status are read at the exec event and just before it exits,
// so that only the program's own faults count and not those of the forked
// child before its exec (which wait4's rusage would include, as its
// ru_maxrss includes the benchmark's own memory); the median of nine runs is
// reported. The same runs record where the faults land (anatomy.cpp); the
// run with the median fault count gives the anatomy.

#include <fcntl.h>
#include <sys/ptrace.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "spawn_bench.hpp"

namespace greet_bench {
namespace {

// The VmHWM line of /proc/PID/status, in KiB, or -1.
long high_water_kib(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("VmHWM:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
  }
  return -1;
}

// The minor faults of the process so far: field 10 of /proc/PID/stat,
// counted after the command name, which is in parentheses and may hold
// spaces.
long minor_faults(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  std::getline(stat, line);
  const std::size_t name_end = line.rfind(')');
  if (name_end == std::string::npos) return -1;
  std::istringstream fields(line.substr(name_end + 2));
  std::string field;
  for (int i = 3; i <= 10 && fields >> field; ++i) {
  }
  return std::strtol(field.c_str(), nullptr, 10);
}

// Runs the program once under ptrace and returns its peak resident memory
// and minor faults, read when it is about to exit; -1 where tracing is not
// allowed.
Footprint footprint(const Program& program) {
  const pid_t pid = start_traced(program);
  Footprint result;
  long faults_at_exec = -1;
  int status = 0;
  std::optional<FaultRecorder> recorder;
  while (::waitpid(pid, &status, 0) == pid && WIFSTOPPED(status)) {
    int deliver = 0;
    const int event = status >> 16;
    if (!recorder) {
      ::ptrace(PTRACE_SETOPTIONS, pid, nullptr,
               PTRACE_O_TRACEEXEC | PTRACE_O_TRACEEXIT | PTRACE_O_EXITKILL);
      recorder.emplace(pid);
    } else if (event == PTRACE_EVENT_EXEC) {
      faults_at_exec = minor_faults(pid);
      recorder->enable();
    } else if (event == PTRACE_EVENT_EXIT) {
      recorder->disable();
      result.peak_kib = high_water_kib(pid);
      const long faults = minor_faults(pid);
      if (faults >= 0 && faults_at_exec >= 0) result.minor_faults = faults - faults_at_exec;
      result.anatomy = anatomy_at_exit(pid, *recorder);
      if (result.anatomy) result.faults_with_kernel = recorder->with_kernel();
    } else if (event == 0) {
      deliver = WSTOPSIG(status);  // a real signal for the program
    }
    ::ptrace(PTRACE_CONT, pid, nullptr, deliver);
  }
  if (WIFEXITED(status) && WEXITSTATUS(status) == 126) return Footprint{};
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) fail_status(program.copy.c_str(), status);
  return result;
}

}  // namespace

pid_t start_traced(const Program& program) {
  std::vector<char*> argv = argument_vector(program);
  const pid_t pid = ::fork();
  if (pid < 0) {
    die(std::string("fork: ") + std::strerror(errno));
  }
  if (pid == 0) {
    const int null_device = ::open("/dev/null", O_RDWR);
    ::dup2(null_device, STDIN_FILENO);
    ::dup2(null_device, STDOUT_FILENO);
    if (::ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0) ::_exit(126);
    if (::raise(SIGSTOP) != 0) ::_exit(126);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  return pid;
}

// Resident memory and faults vary a little from run to run with the address
// layout, so the median of a few traced runs is taken of each; the anatomy
// is that of a run with the median fault count.
Footprint median_footprint(const Program& program) {
  std::vector<Footprint> runs;
  std::vector<long> peaks;
  for (int run = 0; run < 9; ++run) {
    runs.push_back(footprint(program));
    peaks.push_back(runs.back().peak_kib);
  }
  std::sort(peaks.begin(), peaks.end());
  std::stable_sort(runs.begin(), runs.end(), [](const Footprint& a, const Footprint& b) {
    return a.minor_faults < b.minor_faults;
  });
  Footprint median = runs[runs.size() / 2];
  median.peak_kib = peaks[peaks.size() / 2];
  return median;
}

}  // namespace greet_bench
