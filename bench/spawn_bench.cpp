// Times spawn-to-exit of programs: each is started with posix_spawn, its
// standard input and output on /dev/null, and waited for. The programs are
// run in interleaved rounds, in a rotating order, so that drift in the
// machine's speed affects them all alike.
//
// Peak resident memory is measured in separate, untimed runs: the program is
// traced and stopped just before it exits, and its own high-water mark is
// read from /proc; the median of nine such runs is reported. (wait4's ru_maxrss would also count
// the memory of the process before it called exec, which here is the benchmark's own.)
//
// Usage: greet_spawn_bench ROUNDS -- LABEL PATH [ARG...] [-- LABEL PATH [ARG...]]...
// The first program is the floor that the others are compared with.

#include <fcntl.h>
#include <spawn.h>
#include <sys/ptrace.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

extern char** environ;  // NOLINT(readability-redundant-declaration): POSIX declares it nowhere

namespace {

struct Program {
  std::string label;
  std::vector<std::string> args;  // path first
  std::vector<double> micros;     // one per timed run
};

// A NULL-terminated argument vector over the program's strings.
std::vector<char*> argument_vector(const Program& program) {
  std::vector<char*> argv;
  argv.reserve(program.args.size() + 1);
  for (const std::string& arg : program.args) {
    argv.push_back(const_cast<char*>(arg.c_str()));  // exec does not write to them
  }
  argv.push_back(nullptr);
  return argv;
}

[[noreturn]] void die(const std::string& message, int status = 1) {
  std::cerr << "greet_spawn_bench: " << message << '\n';
  std::exit(status);
}

[[noreturn]] void fail_status(const char* path, int status) {
  die(std::string(path) + " did not exit with status 0 (wait status " + std::to_string(status) +
      ")");
}

// Starts the program once and returns how long it took from spawn to exit,
// in microseconds; exits on any failure, since the timing of a run that went
// wrong means nothing.
double time_once(const Program& program, const posix_spawn_file_actions_t& actions) {
  std::vector<char*> argv = argument_vector(program);

  const auto start = std::chrono::steady_clock::now();
  pid_t pid = 0;
  const int spawn_error = ::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  if (spawn_error != 0) {
    die(std::string("cannot start ") + argv[0] + ": " + std::strerror(spawn_error));
  }
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) {
      die(std::string("waitpid: ") + std::strerror(errno));
    }
  }
  const auto end = std::chrono::steady_clock::now();
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) fail_status(argv[0], status);
  return std::chrono::duration<double, std::micro>(end - start).count();
}

// The VmHWM line of /proc/PID/status, in KiB, or -1.
long high_water_kib(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("VmHWM:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
  }
  return -1;
}

// Runs the program once under ptrace and returns its peak resident memory in
// KiB, read when it is about to exit; -1 where tracing is not allowed.
long peak_rss_kib(const Program& program) {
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
    // Stopping lets the parent set its tracing options before the exec.
    if (::raise(SIGSTOP) != 0) ::_exit(126);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  long peak = -1;
  int status = 0;
  bool options_set = false;
  while (::waitpid(pid, &status, 0) == pid && WIFSTOPPED(status)) {
    int deliver = 0;
    const int event = status >> 16;
    if (!options_set) {
      ::ptrace(PTRACE_SETOPTIONS, pid, nullptr,
               PTRACE_O_TRACEEXEC | PTRACE_O_TRACEEXIT | PTRACE_O_EXITKILL);
      options_set = true;
    } else if (event == PTRACE_EVENT_EXIT) {
      peak = high_water_kib(pid);
    } else if (event == 0) {
      deliver = WSTOPSIG(status);  // a real signal for the program
    }
    ::ptrace(PTRACE_CONT, pid, nullptr, deliver);
  }
  if (WIFEXITED(status) && WEXITSTATUS(status) == 126) return -1;
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) fail_status(argv[0], status);
  return peak;
}

double quantile(const std::vector<double>& sorted, double q) {
  const double position = q * static_cast<double>(sorted.size() - 1);
  const auto below = static_cast<std::size_t>(position);
  const std::size_t above = std::min(below + 1, sorted.size() - 1);
  const double fraction = position - static_cast<double>(below);
  return sorted[below] + (sorted[above] - sorted[below]) * fraction;
}

// Resident memory varies a little from run to run with the address layout,
// so the median of a few traced runs is taken.
long median_peak_rss_kib(const Program& program) {
  std::vector<long> peaks(9);
  for (long& peak : peaks) peak = peak_rss_kib(program);
  std::sort(peaks.begin(), peaks.end());
  return peaks[peaks.size() / 2];
}

[[noreturn]] void usage() {
  die("usage: greet_spawn_bench ROUNDS -- LABEL PATH [ARG...] [-- LABEL PATH [ARG...]]...", 2);
}

// The programs named after ROUNDS: each "--" starts one, then its label,
// then its path and arguments.
std::vector<Program> parse_programs(const std::vector<std::string>& args) {
  std::vector<Program> programs;
  for (std::size_t i = 1; i < args.size(); ++i) {
    if (args[i] == "--") {
      programs.emplace_back();
    } else if (programs.back().label.empty()) {
      programs.back().label = args[i];
    } else {
      programs.back().args.push_back(args[i]);
    }
  }
  for (const Program& program : programs) {
    if (program.args.empty()) usage();
  }
  return programs;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() < 4 || args[1] != "--") usage();
  char* end = nullptr;
  const long rounds = std::strtol(args[0].c_str(), &end, 10);
  if (*end != '\0' || rounds < 1) usage();

  std::vector<Program> programs = parse_programs(args);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);

  // Untimed rounds first, so that every program is in the page cache.
  const long warmup = std::max(10L, rounds / 10);
  for (long round = -warmup; round < rounds; ++round) {
    const std::size_t n = programs.size();
    for (std::size_t k = 0; k < n; ++k) {
      Program& program = programs[(k + static_cast<std::size_t>(round + warmup)) % n];
      const double micros = time_once(program, actions);
      if (round >= 0) program.micros.push_back(micros);
    }
  }
  posix_spawn_file_actions_destroy(&actions);

  std::printf("%-22s %10s %21s %9s %10s\n", "program", "median", "p25..p75 (us)", "vs floor",
              "peak RSS");
  double floor_median = 0;
  for (Program& program : programs) {
    std::sort(program.micros.begin(), program.micros.end());
    const double median = quantile(program.micros, 0.5);
    if (floor_median == 0) floor_median = median;
    std::printf("%-22s %8.1fus %10.1f..%-10.1f %8.2fx ", program.label.c_str(), median,
                quantile(program.micros, 0.25), quantile(program.micros, 0.75),
                median / floor_median);
    const long peak = median_peak_rss_kib(program);
    if (peak < 0) {
      std::printf("%10s\n", "n/a");
    } else {
      std::printf("%6ld KiB\n", peak);
    }
  }
  std::printf("%ld timed runs of each, interleaved, after %ld untimed rounds\n", rounds, warmup);
  return 0;
}
