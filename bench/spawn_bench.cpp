// Times spawn-to-exit of programs: each is started with posix_spawn, its
// standard input and output on /dev/null, and waited for. The programs are
// run in interleaved rounds, in a rotating order, so that drift in the
// machine's speed affects them all alike.
//
// Every figure is shown against two references: the floor (the first
// program: what a static C program costs) and, where the target has one, the
// limit (the second program, with --limit: one with no C library at all,
// which costs only what the kernel does to start and end it).
//
// How a program's file sits in the page cache changes its start-up: the
// kernel maps the pages around a faulting one only where they are cached,
// and a file read back from the disk is cached only where a run touched it
// (and the read-ahead around that). So each program is timed from a copy of
// its file, in two states:
//   fresh:     the copy has just been written, as a link leaves a program:
//              the whole file is in the page cache;
//   read back: the copy's pages were then dropped from the page cache (what
//              `dd if=FILE iflag=nocache count=0` does) and it was run once,
//              as after the file has been evicted and used again. Only that
//              one file: the shared libraries of a dynamically linked
//              program stay cached.
//
// Separate, untimed runs in each state measure the rest:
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
// Usage: greet_spawn_bench [--limit] ROUNDS DIR -- LABEL PATH [ARG...] [-- LABEL PATH [ARG...]]...
// The first program is the floor and, with --limit, the second the limit,
// that the others are compared with. ROUNDS runs of each are timed in each
// state. DIR, on a disk-backed file system (not tmpfs, whose pages cannot be
// dropped), receives the copies.

#include <fcntl.h>
#include <spawn.h>
#include <sys/ptrace.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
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
  std::string copy;               // where the timed copy of its file is
};

// A NULL-terminated argument vector over the program's strings.
// The copy of the file is what runs.
std::vector<char*> argument_vector(const Program& program) {
  std::vector<char*> argv;
  argv.reserve(program.args.size() + 1);
  argv.push_back(const_cast<char*>(program.copy.c_str()));  // exec does not write to them
  for (std::size_t i = 1; i < program.args.size(); ++i) {
    argv.push_back(const_cast<char*>(program.args[i].c_str()));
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

// Writes a copy of the file at `from` to `to`, executable, and waits until
// it is on the disk, so that it is clean in the page cache and no writeback
// runs while it is timed.
void copy_file(const std::string& from, const std::string& to) {
  std::ifstream in(from, std::ios::binary);
  std::ofstream out(to, std::ios::binary | std::ios::trunc);
  out << in.rdbuf();
  out.close();
  if (!in || !out) die("cannot copy " + from + " to " + to);
  const int fd = ::open(to.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0 || ::fchmod(fd, 0755) != 0 || ::fsync(fd) != 0) {
    die("cannot make " + to + " an executable on the disk: " + std::strerror(errno));
  }
  ::close(fd);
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
  die("usage: greet_spawn_bench [--limit] ROUNDS DIR -- LABEL PATH [ARG...] "
      "[-- LABEL PATH [ARG...]]...",
      2);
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

// One cache state's figures for a program.
struct Timing {
  double median = 0;
  double p25 = 0;
  double p75 = 0;
  Footprint used;
};

// Times every program `rounds` times, interleaved, after a tenth as many
// untimed rounds (which warm the processor's caches but leave the page
// cache as it is), then measures each one's footprint in the same state.
std::vector<Timing> time_state(const std::vector<Program>& programs, long rounds,
                               const posix_spawn_file_actions_t& actions) {
  const std::size_t n = programs.size();
  std::vector<std::vector<double>> micros(n);
  const long warmup = std::max(10L, rounds / 10);
  for (long round = -warmup; round < rounds; ++round) {
    for (std::size_t k = 0; k < n; ++k) {
      const std::size_t which = (k + static_cast<std::size_t>(round + warmup)) % n;
      const double taken = time_once(programs[which], actions);
      if (round >= 0) micros[which].push_back(taken);
    }
  }
  std::vector<Timing> timings(n);
  for (std::size_t i = 0; i < n; ++i) {
    std::sort(micros[i].begin(), micros[i].end());
    timings[i] = {quantile(micros[i], 0.5), quantile(micros[i], 0.25), quantile(micros[i], 0.75),
                  median_footprint(programs[i])};
  }
  return timings;
}

// A ratio to a reference time, or n/a where there is none (0).
std::string ratio(double value, double reference) {
  if (reference <= 0) return "n/a";
  std::array<char, 16> text{};
  if (std::snprintf(text.data(), text.size(), "%.2fx", value / reference) < 0) return "?";
  return text.data();
}

void print_timings(const std::vector<Program>& programs, const std::vector<Timing>& fresh,
                   const std::vector<Timing>& read_back, bool limit, long rounds) {
  const double fresh_limit = limit ? fresh[1].median : 0;
  const double read_back_limit = limit ? read_back[1].median : 0;
  std::printf("%-24s %40s %40s\n", "", "---------------- fresh -----------------",
              "-------------- read back ---------------");
  std::printf("%-24s %9s %17s %6s %6s %9s %17s %6s %6s %9s %8s %8s\n", "program", "median",
              "p25..p75 (us)", "floor", "limit", "median", "p25..p75 (us)", "floor", "limit",
              "instr", "faults", "peak RSS");
  for (std::size_t i = 0; i < programs.size(); ++i) {
    const Timing& f = fresh[i];
    const Timing& b = read_back[i];
    const std::string faults = or_na(f.used.minor_faults) + "/" + or_na(b.used.minor_faults);
    std::printf("%-24s %7.1fus %8.1f..%-7.1f %6s %6s %7.1fus %8.1f..%-7.1f %6s %6s %9s %8s %8s\n",
                programs[i].label.c_str(), f.median, f.p25, f.p75,
                ratio(f.median, fresh[0].median).c_str(), ratio(f.median, fresh_limit).c_str(),
                b.median, b.p25, b.p75, ratio(b.median, read_back[0].median).c_str(),
                ratio(b.median, read_back_limit).c_str(), or_na(instructions(programs[i])).c_str(),
                faults.c_str(), or_na(std::max(f.used.peak_kib, b.used.peak_kib), " KiB").c_str());
  }
  std::printf(
      "%ld timed runs of each in each state, interleaved, after %ld untimed rounds; "
      "faults: fresh/read back\n",
      rounds, std::max(10L, rounds / 10));
  if (!limit) {
    std::printf(
        "no limit: there is no program without a C library for this processor, so its row "
        "and the ratios to it are left out\n");
  }
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  const bool limit = !args.empty() && args[0] == "--limit";
  if (limit) args.erase(args.begin());
  if (args.size() < 5 || args[2] != "--") usage();
  char* end = nullptr;
  const long rounds = std::strtol(args[0].c_str(), &end, 10);
  if (*end != '\0' || rounds < 1) usage();
  const std::string& dir = args[1];

  std::vector<Program> programs = parse_programs({args.begin() + 1, args.end()});
  if (limit && programs.size() < 2) usage();
  for (std::size_t i = 0; i < programs.size(); ++i) {
    programs[i].copy = dir + "/program-" + std::to_string(i);
    copy_file(programs[i].args[0], programs[i].copy);
  }

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);

  const std::vector<Timing> fresh = time_state(programs, rounds, actions);
  for (const Program& program : programs) {
    drop_from_page_cache(program.copy);
    time_once(program, actions);
  }
  const std::vector<Timing> read_back = time_state(programs, rounds, actions);
  posix_spawn_file_actions_destroy(&actions);

  print_timings(programs, fresh, read_back, limit, rounds);
  return 0;
}
