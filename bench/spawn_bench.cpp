// Times spawn-to-exit of programs: each is started with posix_spawn, its
// standard input and output on /dev/null, and waited for. The programs are
// run in interleaved rounds, in a rotating order, so that drift in the
// machine's speed affects them all alike. Each is timed in two states:
//   hot:  its file is in the page cache, as after a link or a recent run;
//   cold: its file's pages were just dropped from the page cache (what
//         `dd if=FILE iflag=nocache count=0` does), so the run reads it
//         from the disk. Only that one file: the shared libraries that a
//         dynamically linked program loads stay cached.
//
// Separate, untimed runs measure the rest:
//   minor faults and peak resident memory: the program is traced, and
//     /proc/PID/stat and /proc/PID/status are read at the exec event and
//     just before it exits, so that only the program's own faults count and
//     not those of the forked child before its exec (which wait4's rusage
//     would include, as its ru_maxrss includes the benchmark's own memory);
//     the median of nine runs is reported;
//   instructions: the total user-space instructions of one run under
//     valgrind's callgrind tool (valgrind on PATH; "n/a" without it). The
//     processor callgrind emulates may make glibc pick other variants of
//     its string functions than the real one would.
//
// Usage: greet_spawn_bench ROUNDS -- LABEL PATH [ARG...] [-- LABEL PATH [ARG...]]...
// The first program is the floor that the others are compared with. ROUNDS
// hot runs of each are timed, and a twentieth as many (at least 20) cold ones.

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
#include <sstream>
#include <string>
#include <vector>

extern char** environ;  // NOLINT(readability-redundant-declaration): POSIX declares it nowhere

namespace {

struct Program {
  std::string label;
  std::vector<std::string> args;  // path first
  std::vector<double> hot;        // microseconds, one per timed run
  std::vector<double> cold;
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

// Drops the file's pages from the page cache, as
// `dd if=FILE iflag=nocache count=0` does; dirty pages are written first, or
// they would stay.
void drop_from_page_cache(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) die("cannot open " + path + ": " + std::strerror(errno));
  ::fdatasync(fd);
  const int error = ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
  ::close(fd);
  if (error != 0) die("cannot drop " + path + " from the page cache: " + std::strerror(error));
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

struct Footprint {
  long peak_kib = -1;      // peak resident memory
  long minor_faults = -1;  // from the exec to the exit
};

// Runs the program once under ptrace and returns its peak resident memory
// and minor faults, read when it is about to exit; -1 where tracing is not
// allowed.
Footprint footprint(const Program& program) {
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
  Footprint result;
  long faults_at_exec = -1;
  int status = 0;
  bool options_set = false;
  while (::waitpid(pid, &status, 0) == pid && WIFSTOPPED(status)) {
    int deliver = 0;
    const int event = status >> 16;
    if (!options_set) {
      ::ptrace(PTRACE_SETOPTIONS, pid, nullptr,
               PTRACE_O_TRACEEXEC | PTRACE_O_TRACEEXIT | PTRACE_O_EXITKILL);
      options_set = true;
    } else if (event == PTRACE_EVENT_EXEC) {
      faults_at_exec = minor_faults(pid);
    } else if (event == PTRACE_EVENT_EXIT) {
      result.peak_kib = high_water_kib(pid);
      const long faults = minor_faults(pid);
      if (faults >= 0 && faults_at_exec >= 0) result.minor_faults = faults - faults_at_exec;
    } else if (event == 0) {
      deliver = WSTOPSIG(status);  // a real signal for the program
    }
    ::ptrace(PTRACE_CONT, pid, nullptr, deliver);
  }
  if (WIFEXITED(status) && WEXITSTATUS(status) == 126) return Footprint{};
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) fail_status(argv[0], status);
  return result;
}

double quantile(const std::vector<double>& sorted, double q) {
  const double position = q * static_cast<double>(sorted.size() - 1);
  const auto below = static_cast<std::size_t>(position);
  const std::size_t above = std::min(below + 1, sorted.size() - 1);
  const double fraction = position - static_cast<double>(below);
  return sorted[below] + (sorted[above] - sorted[below]) * fraction;
}

// Resident memory and faults vary a little from run to run with the address
// layout, so the median of a few traced runs is taken of each.
Footprint median_footprint(const Program& program) {
  std::vector<long> peaks;
  std::vector<long> faults;
  for (int run = 0; run < 9; ++run) {
    const Footprint one = footprint(program);
    peaks.push_back(one.peak_kib);
    faults.push_back(one.minor_faults);
  }
  std::sort(peaks.begin(), peaks.end());
  std::sort(faults.begin(), faults.end());
  return Footprint{peaks[peaks.size() / 2], faults[faults.size() / 2]};
}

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

std::string or_na(long value, const char* unit = "") {
  return value < 0 ? "n/a" : std::to_string(value) + unit;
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

  const std::size_t n = programs.size();
  // Untimed rounds first, so that every program is in the page cache.
  const long warmup = std::max(10L, rounds / 10);
  for (long round = -warmup; round < rounds; ++round) {
    for (std::size_t k = 0; k < n; ++k) {
      Program& program = programs[(k + static_cast<std::size_t>(round + warmup)) % n];
      const double micros = time_once(program, actions);
      if (round >= 0) program.hot.push_back(micros);
    }
  }
  const long cold_rounds = std::max(20L, rounds / 20);
  for (long round = 0; round < cold_rounds; ++round) {
    for (std::size_t k = 0; k < n; ++k) {
      Program& program = programs[(k + static_cast<std::size_t>(round)) % n];
      drop_from_page_cache(program.args[0]);
      program.cold.push_back(time_once(program, actions));
    }
  }
  posix_spawn_file_actions_destroy(&actions);

  std::printf("%-24s %9s %17s %6s %9s %17s %6s %8s %6s %8s\n", "program", "hot", "p25..p75 (us)",
              "floor", "cold", "p25..p75 (us)", "floor", "instr", "faults", "peak RSS");
  double hot_floor = 0;
  double cold_floor = 0;
  for (Program& program : programs) {
    std::sort(program.hot.begin(), program.hot.end());
    std::sort(program.cold.begin(), program.cold.end());
    const double hot = quantile(program.hot, 0.5);
    const double cold = quantile(program.cold, 0.5);
    if (hot_floor == 0) hot_floor = hot;
    if (cold_floor == 0) cold_floor = cold;
    const Footprint used = median_footprint(program);
    std::printf("%-24s %7.1fus %8.1f..%-7.1f %5.2fx %7.1fus %8.1f..%-7.1f %5.2fx %8s %6s %8s\n",
                program.label.c_str(), hot, quantile(program.hot, 0.25),
                quantile(program.hot, 0.75), hot / hot_floor, cold, quantile(program.cold, 0.25),
                quantile(program.cold, 0.75), cold / cold_floor,
                or_na(instructions(program)).c_str(), or_na(used.minor_faults).c_str(),
                or_na(used.peak_kib, " KiB").c_str());
  }
  std::printf(
      "hot: %ld timed runs of each, interleaved, after %ld untimed rounds; "
      "cold: %ld runs of each\n",
      rounds, warmup, cold_rounds);
  return 0;
}
