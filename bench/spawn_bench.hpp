// SPDX-FileCopyrightText: 2026 the greet authors
//
// SPDX-License-Identifier: MIT

// What the parts of greet_spawn_bench share: the programs it runs, the
// figures one run of a program gives, and the function each part offers the
// others. spawn_bench.cpp says what the benchmark does as a whole.
#ifndef GREET_BENCH_SPAWN_BENCH_HPP
#define GREET_BENCH_SPAWN_BENCH_HPP

#include <spawn.h>
#include <sys/types.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

extern char** environ;  // NOLINT(readability-redundant-declaration): POSIX declares it nowhere

namespace greet_bench {

// --- The programs (spawn_bench.cpp) ------------------------------------------

struct Program {
  std::string label;
  std::vector<std::string> args;     // path first
  std::string copy;                  // where the timed copy of its file is
  std::size_t floor = 0;             // the program its times are shown against as the floor
  std::optional<std::size_t> limit;  // and as the limit, where there is one
};

// A NULL-terminated argument vector over the program's strings.
// The copy of the file is what runs.
std::vector<char*> argument_vector(const Program& program);

[[noreturn]] void die(const std::string& message, int status = 1);
[[noreturn]] void fail_status(const char* path, int status);

// --- Where the faults land (anatomy.cpp) -------------------------------------

// The kinds of mapping a process's memory is sorted into.
enum class Kind : std::size_t {
  code,    // executable segments of an ELF file
  rodata,  // its other read-only segments: headers, read-only data, relocation tables
  relro,   // PT_GNU_RELRO: written by relocation, then made read-only
  data,    // writable segments, as far as the file holds them
  bss,     // writable segments beyond the file: anonymous memory
  heap,    // [heap], the brk area
  stack,   // [stack]
  vdso,    // [vdso] and [vvar]
  other,   // any other mapping: anonymous mmap, a file that is not ELF
};
constexpr std::size_t kind_count = static_cast<std::size_t>(Kind::other) + 1;
constexpr std::array<const char*, kind_count> kind_names = {
    "code", "rodata", "RELRO", "data", "bss", "heap", "stack", "vDSO", "other"};

struct Usage {
  long faults = 0;
  long resident_kib = 0;
  long written_kib = 0;  // private dirty: pages the process wrote (or copied on write)
};
using Anatomy = std::array<Usage, kind_count>;

// Records the address of every minor fault of a process with a software
// perf event, one sample per fault, from enable() to disable(). Faults the
// kernel takes on the process's memory on its behalf (copying data out in a
// system call) are included where the kernel lets this process see them;
// where perf events are not allowed at all, nothing is recorded.
class FaultRecorder {
 public:
  explicit FaultRecorder(pid_t pid);
  FaultRecorder(const FaultRecorder&) = delete;
  FaultRecorder& operator=(const FaultRecorder&) = delete;
  FaultRecorder(FaultRecorder&&) = delete;
  FaultRecorder& operator=(FaultRecorder&&) = delete;
  ~FaultRecorder();

  [[nodiscard]] bool recording() const { return buffer_ != nullptr; }
  // Whether faults taken in the kernel on the process's behalf are seen too.
  [[nodiscard]] bool with_kernel() const { return with_kernel_; }
  void enable() const;
  void disable() const;

  // The faulting addresses, in order; nullopt if some samples were lost.
  [[nodiscard]] std::optional<std::vector<std::uint64_t>> addresses() const;

 private:
  static constexpr std::size_t data_pages = 64;  // room for 16,000 faults
  int fd_ = -1;
  bool with_kernel_ = false;
  std::size_t page_ = 0;
  std::size_t size_ = 0;
  unsigned char* buffer_ = nullptr;
};

// The anatomy of a traced process stopped at its exit: its mappings, from
// /proc/PID/smaps, sorted into kinds, with the faults the recorder saw;
// nullopt where smaps cannot be read.
std::optional<Anatomy> anatomy_at_exit(pid_t pid, const FaultRecorder& recorder);

// --- Faults and resident memory (footprint.cpp) ------------------------------

struct Footprint {
  long peak_kib = -1;               // peak resident memory
  long minor_faults = -1;           // from the exec to the exit
  std::optional<Anatomy> anatomy;   // at the exit, by kind of mapping
  bool faults_with_kernel = false;  // the anatomy's faults include those taken in the kernel
};

// Starts the program traced, its standard input and output on /dev/null;
// it stops before its exec, so that the tracer can set its options first.
// The child exits with 126 where it cannot be traced.
pid_t start_traced(const Program& program);

// The footprint of the program in nine traced runs: the median peak and the
// run with the median fault count.
Footprint median_footprint(const Program& program);

// --- Spawn-to-exit times (timing.cpp) ----------------------------------------

// Drops the file's pages from the page cache.
void drop_from_page_cache(const std::string& path);

// Writes an executable copy of the file at `from` to `to`, on the disk.
void copy_file(const std::string& from, const std::string& to);

// How long one run took from spawn to exit, in microseconds.
double time_once(const Program& program, const posix_spawn_file_actions_t& actions);

// One cache state's figures for a program.
struct Timing {
  double median = 0;
  double p25 = 0;
  double p75 = 0;
  Footprint used;
};

// The order the programs run in within each round.
class Order {
 public:
  // Shuffled afresh in every round by a generator started from `seed`; or,
  // with `rotate`, the programs' own cycle, started one further on in each
  // round (the benchmark's former order, kept to compare with).
  Order(std::uint64_t seed, bool rotate) : state_(seed), rotate_(rotate) {}

  // The order of the n programs in the next round.
  std::vector<std::size_t> next(std::size_t n);

 private:
  std::uint64_t draw();  // splitmix64: the same sequence from a seed everywhere
  std::uint64_t state_;
  bool rotate_;
  std::size_t round_ = 0;
};

// Times every program `rounds` times in the page cache's present state, in
// the rounds `order` gives, and measures each one's footprint in it.
std::vector<Timing> time_state(const std::vector<Program>& programs, long rounds,
                               const posix_spawn_file_actions_t& actions, Order& order);

// --- CPUID instructions (cpuid.cpp) ------------------------------------------

// How long one CPUID instruction takes here, in microseconds; -1 where
// there is none.
double cpuid_micros();

// The CPUID instructions one run executes, or -1 where they cannot be
// counted.
long cpuid_count(const Program& program);

// --- User-space instructions (instructions.cpp) ------------------------------

// The instructions one run executes in user space; -1 if valgrind is not
// there or the run failed.
long instructions(const Program& program);

// --- The tables (output.cpp) -------------------------------------------------

// The table of times, instructions, CPUID instructions, faults and peak
// resident memory, and the notes under it.
// Each row's ratios are to its own floor and limit (Program::floor, ::limit).
void print_timings(const std::vector<Program>& programs, const std::vector<Timing>& fresh,
                   const std::vector<Timing>& read_back, long rounds);

// The tables of where the faults land and the memory is, by kind of mapping.
void print_anatomy(const std::vector<Program>& programs, const std::vector<Timing>& fresh);

}  // namespace greet_bench

#endif  // GREET_BENCH_SPAWN_BENCH_HPP
