// SPDX-FileCopyrightText: 2026 the greet authors
//
// SPDX-License-Identifier: MIT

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
//   where the faults land: in the same traced runs, a software perf event
//     samples every minor fault from the exec on with its address, and
//     /proc/PID/smaps, read just before the exit, gives each mapping's
//     resident and written (private dirty) memory. Each mapping is sorted
//     into a kind (code, read-only data, RELRO, data, bss, heap, stack,
//     vDSO, other) by the program headers of the ELF file it maps, and each
//     fault into the kind of the mapping its address is in. The run with the
//     median fault count of the fresh state is shown;
//   instructions: the total user-space instructions of one run under
//     valgrind's callgrind tool (valgrind on PATH; "n/a" without it). The
//     processor callgrind emulates may make glibc pick other variants of
//     its string functions than the real one would;
//   CPUID instructions (x86-64): those of one traced run, each made to stop
//     the program (CPUID faulting) and run for it by the tracer; and what
//     one takes on this machine, timed in the benchmark itself. A virtual
//     machine's hypervisor handles every CPUID, which makes the C library's
//     start-up, which runs dozens, cost very differently from one machine
//     to another.
//
// Usage: greet_spawn_bench [--limit] ROUNDS DIR -- LABEL PATH [ARG...] [-- LABEL PATH [ARG...]]...
// The first program is the floor and, with --limit, the second the limit,
// that the others are compared with. ROUNDS runs of each are timed in each
// state. DIR, on a disk-backed file system (not tmpfs, whose pages cannot be
// dropped), receives the copies.

#include <elf.h>
#include <fcntl.h>
#include <link.h>
#include <linux/perf_event.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/ptrace.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#if defined(__x86_64__)
#include <asm/prctl.h>
#include <cpuid.h>
#include <sys/user.h>
#endif

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <map>
#include <optional>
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

// --- Where the faults land -------------------------------------------------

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

// One line of /proc/PID/smaps with the sizes under it.
struct Mapping {
  std::uint64_t start = 0;
  std::uint64_t end = 0;
  std::uint64_t offset = 0;  // in the file
  std::string perms;
  std::string name;  // the file, a [name], or empty for anonymous memory
  long resident_kib = 0;
  long written_kib = 0;
  Kind kind = Kind::other;
};

std::vector<Mapping> read_smaps(pid_t pid) {
  std::vector<Mapping> mappings;
  std::ifstream smaps("/proc/" + std::to_string(pid) + "/smaps");
  for (std::string line; std::getline(smaps, line);) {
    std::istringstream fields(line);
    std::string first;
    fields >> first;
    if (!first.empty() && first.back() == ':') {
      if (mappings.empty()) continue;
      long kib = 0;
      fields >> kib;
      if (first == "Rss:") mappings.back().resident_kib = kib;
      if (first == "Private_Dirty:") mappings.back().written_kib = kib;
      continue;
    }
    // start-end perms offset dev inode [name]
    Mapping mapping;
    const std::size_t dash = first.find('-');
    if (dash == std::string::npos) continue;
    mapping.start = std::stoull(first.substr(0, dash), nullptr, 16);
    mapping.end = std::stoull(first.substr(dash + 1), nullptr, 16);
    std::string offset;
    std::string device;
    std::string inode;
    fields >> mapping.perms >> offset >> device >> inode;
    mapping.offset = std::stoull(offset, nullptr, 16);
    std::getline(fields >> std::ws, mapping.name);
    mappings.push_back(mapping);
  }
  return mappings;
}

// The load segments and the RELRO range of an ELF file of this machine's
// word size; empty if the file is not one.
struct ElfSegments {
  std::vector<ElfW(Phdr)> loads;
  std::optional<ElfW(Phdr)> relro;
};

ElfSegments elf_segments(const std::string& path) {
  ElfSegments result;
  std::ifstream file(path, std::ios::binary);
  ElfW(Ehdr) header{};
  if (!file.read(reinterpret_cast<char*>(&header), sizeof header) ||
      std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 ||
      header.e_ident[EI_CLASS] != (sizeof(void*) == 8 ? ELFCLASS64 : ELFCLASS32) ||
      header.e_phentsize != sizeof(ElfW(Phdr))) {
    return result;
  }
  file.seekg(static_cast<std::streamoff>(header.e_phoff));
  for (std::size_t i = 0; i < header.e_phnum; ++i) {
    ElfW(Phdr) ph{};
    if (!file.read(reinterpret_cast<char*>(&ph), sizeof ph)) return ElfSegments{};
    if (ph.p_type == PT_LOAD) result.loads.push_back(ph);
    if (ph.p_type == PT_GNU_RELRO) result.relro = ph;
  }
  return result;
}

// The ELF files a process maps, by name, each with where its addresses
// start in the process: the mapping of its first page, less the address its
// first segment was linked at.
struct ElfObject {
  std::uint64_t base = 0;
  ElfSegments segments;
};

std::map<std::string, ElfObject> mapped_objects(const std::vector<Mapping>& mappings,
                                                std::uint64_t page) {
  std::map<std::string, ElfObject> objects;
  for (const Mapping& mapping : mappings) {
    if (mapping.offset != 0 || mapping.name.empty() || mapping.name[0] == '[' ||
        objects.count(mapping.name) != 0) {
      continue;
    }
    ElfSegments segments = elf_segments(mapping.name);
    if (segments.loads.empty() || segments.loads.front().p_offset != 0) continue;
    const std::uint64_t first = segments.loads.front().p_vaddr & ~(page - 1);
    objects[mapping.name] = {mapping.start - first, std::move(segments)};
  }
  return objects;
}

// The kind of a mapping of an ELF object, or of anonymous memory, that
// starts in one of the object's segments; nullopt if it starts in none. The
// RELRO range counts as RELRO once the C library has made it read-only,
// which it does whole pages at a time, from the page that holds its start to
// the one that holds its end.
std::optional<Kind> segment_kind(const Mapping& mapping, const ElfObject& object,
                                 std::uint64_t page) {
  const auto down = [page](std::uint64_t address) { return address & ~(page - 1); };
  const std::uint64_t at = mapping.start - object.base;
  const std::optional<ElfW(Phdr)>& relro = object.segments.relro;
  for (const ElfW(Phdr) & load : object.segments.loads) {
    if (at < down(load.p_vaddr) || at >= down(load.p_vaddr + load.p_memsz + page - 1)) continue;
    if (relro && at >= down(relro->p_vaddr) && at < down(relro->p_vaddr + relro->p_memsz)) {
      return Kind::relro;
    }
    if ((load.p_flags & PF_X) != 0) return Kind::code;
    if ((load.p_flags & PF_W) == 0) return Kind::rodata;
    return mapping.name.empty() ? Kind::bss : Kind::data;
  }
  return std::nullopt;
}

// Sorts each mapping into its kind: the kernel's named areas by name, a
// mapping of an ELF file by the segment it maps, and anonymous memory within
// the extent of a segment (bss beyond the file's last page) likewise.
void classify(std::vector<Mapping>& mappings) {
  const auto page = static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE));
  const std::map<std::string, ElfObject> objects = mapped_objects(mappings, page);
  const std::map<std::string, Kind> named = {
      {"[heap]", Kind::heap}, {"[stack]", Kind::stack},      {"[vdso]", Kind::vdso},
      {"[vvar]", Kind::vdso}, {"[vvar_vclock]", Kind::vdso}, {"[vsyscall]", Kind::vdso}};
  for (Mapping& mapping : mappings) {
    mapping.kind = Kind::other;
    if (const auto found = named.find(mapping.name); found != named.end()) {
      mapping.kind = found->second;
      continue;
    }
    for (const auto& [name, object] : objects) {
      if (!mapping.name.empty() && mapping.name != name) continue;
      if (const std::optional<Kind> kind = segment_kind(mapping, object, page)) {
        mapping.kind = *kind;
        break;
      }
    }
  }
}

// Records the address of every minor fault of a process with a software
// perf event, one sample per fault, from enable() to disable(). Faults the
// kernel takes on the process's memory on its behalf (copying data out in a
// system call) are included where the kernel lets this process see them;
// where perf events are not allowed at all, nothing is recorded.
class FaultRecorder {
 public:
  explicit FaultRecorder(pid_t pid) {
    perf_event_attr attr{};
    attr.size = sizeof attr;
    attr.type = PERF_TYPE_SOFTWARE;
    attr.config = PERF_COUNT_SW_PAGE_FAULTS_MIN;
    attr.sample_period = 1;
    attr.sample_type = PERF_SAMPLE_ADDR;
    attr.disabled = 1;
    attr.exclude_hv = 1;
    for (const bool kernel : {true, false}) {
      attr.exclude_kernel = kernel ? 0 : 1;
      fd_ = static_cast<int>(
          ::syscall(SYS_perf_event_open, &attr, pid, -1, -1, PERF_FLAG_FD_CLOEXEC));
      if (fd_ >= 0) {
        with_kernel_ = kernel;
        break;
      }
    }
    if (fd_ < 0) return;
    page_ = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    size_ = page_ * (1 + data_pages);
    void* buffer = ::mmap(nullptr, size_, PROT_READ | PROT_WRITE, MAP_SHARED, fd_, 0);
    if (buffer == MAP_FAILED) {
      ::close(fd_);
      fd_ = -1;
      return;
    }
    buffer_ = static_cast<unsigned char*>(buffer);
  }
  FaultRecorder(const FaultRecorder&) = delete;
  FaultRecorder& operator=(const FaultRecorder&) = delete;
  FaultRecorder(FaultRecorder&&) = delete;
  FaultRecorder& operator=(FaultRecorder&&) = delete;
  ~FaultRecorder() {
    if (buffer_ != nullptr) ::munmap(buffer_, size_);
    if (fd_ >= 0) ::close(fd_);
  }

  [[nodiscard]] bool recording() const { return buffer_ != nullptr; }
  // Whether faults taken in the kernel on the process's behalf are seen too.
  [[nodiscard]] bool with_kernel() const { return with_kernel_; }
  void enable() const {
    if (recording()) ::ioctl(fd_, PERF_EVENT_IOC_ENABLE, 0);
  }
  void disable() const {
    if (recording()) ::ioctl(fd_, PERF_EVENT_IOC_DISABLE, 0);
  }

  // The faulting addresses, in order; nullopt if some samples were lost.
  [[nodiscard]] std::optional<std::vector<std::uint64_t>> addresses() const {
    std::vector<std::uint64_t> result;
    if (!recording()) return std::nullopt;
    perf_event_mmap_page header{};
    std::memcpy(&header, buffer_, sizeof header);
    __atomic_thread_fence(__ATOMIC_ACQUIRE);
    const std::uint64_t data_offset = header.data_offset != 0 ? header.data_offset : page_;
    const std::uint64_t data_size = header.data_size != 0 ? header.data_size : page_ * data_pages;
    if (header.data_head > data_size) return std::nullopt;  // the buffer wrapped
    // Records are 8-byte aligned and, since the buffer has not wrapped, whole.
    for (std::uint64_t at = 0; at + sizeof(perf_event_header) <= header.data_head;) {
      perf_event_header record{};
      std::memcpy(&record, buffer_ + data_offset + at, sizeof record);
      if (record.size == 0) break;
      if (record.type == PERF_RECORD_LOST) return std::nullopt;
      if (record.type == PERF_RECORD_SAMPLE) {
        std::uint64_t address = 0;
        std::memcpy(&address, buffer_ + data_offset + at + sizeof record, sizeof address);
        result.push_back(address);
      }
      at += record.size;
    }
    return result;
  }

 private:
  static constexpr std::size_t data_pages = 64;  // room for 16,000 faults
  int fd_ = -1;
  bool with_kernel_ = false;
  std::size_t page_ = 0;
  std::size_t size_ = 0;
  unsigned char* buffer_ = nullptr;
};

// The mappings' resident and written memory by kind, and the faults by the
// kind of the mapping each address is in (addresses in no mapping at the
// exit, unmapped on the way, count as other).
Anatomy anatomy(const std::vector<Mapping>& mappings,
                const std::optional<std::vector<std::uint64_t>>& faults) {
  Anatomy result{};
  for (const Mapping& mapping : mappings) {
    Usage& usage = result.at(static_cast<std::size_t>(mapping.kind));
    usage.resident_kib += mapping.resident_kib;
    usage.written_kib += mapping.written_kib;
  }
  if (!faults) {
    for (Usage& usage : result) usage.faults = -1;
    return result;
  }
  for (const std::uint64_t address : *faults) {
    Kind kind = Kind::other;
    for (const Mapping& mapping : mappings) {
      if (address >= mapping.start && address < mapping.end) kind = mapping.kind;
    }
    ++result.at(static_cast<std::size_t>(kind)).faults;
  }
  return result;
}

// --- One traced run ------------------------------------------------------------

struct Footprint {
  long peak_kib = -1;               // peak resident memory
  long minor_faults = -1;           // from the exec to the exit
  std::optional<Anatomy> anatomy;   // at the exit, by kind of mapping
  bool faults_with_kernel = false;  // the anatomy's faults include those taken in the kernel
};

// Runs the program once under ptrace and returns its peak resident memory
// and minor faults, read when it is about to exit; -1 where tracing is not
// allowed.
// Starts the program traced, its standard input and output on /dev/null;
// it stops before its exec, so that the tracer can set its options first.
// The child exits with 126 where it cannot be traced.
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
      std::vector<Mapping> mappings = read_smaps(pid);
      if (!mappings.empty()) {
        classify(mappings);
        result.anatomy = anatomy(mappings, recorder->addresses());
        result.faults_with_kernel = recorder->with_kernel();
      }
    } else if (event == 0) {
      deliver = WSTOPSIG(status);  // a real signal for the program
    }
    ::ptrace(PTRACE_CONT, pid, nullptr, deliver);
  }
  if (WIFEXITED(status) && WEXITSTATUS(status) == 126) return Footprint{};
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) fail_status(program.copy.c_str(), status);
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

// --- CPUID -----------------------------------------------------------------
// The C library's start-up asks the processor what it is with the CPUID
// instruction, dozens of times. On real hardware that takes well under a
// microsecond each; in a virtual machine every one exits to the hypervisor,
// and costs as much as several page faults. So the benchmark counts them, and
// times one on this machine.
#if defined(__x86_64__)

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
  std::printf("%-24s %9s %17s %6s %6s %9s %17s %6s %6s %9s %5s %8s %8s\n", "program", "median",
              "p25..p75 (us)", "floor", "limit", "median", "p25..p75 (us)", "floor", "limit",
              "instr", "cpuid", "faults", "peak RSS");
  for (std::size_t i = 0; i < programs.size(); ++i) {
    const Timing& f = fresh[i];
    const Timing& b = read_back[i];
    const std::string faults = or_na(f.used.minor_faults) + "/" + or_na(b.used.minor_faults);
    std::printf(
        "%-24s %7.1fus %8.1f..%-7.1f %6s %6s %7.1fus %8.1f..%-7.1f %6s %6s %9s %5s %8s %8s\n",
        programs[i].label.c_str(), f.median, f.p25, f.p75, ratio(f.median, fresh[0].median).c_str(),
        ratio(f.median, fresh_limit).c_str(), b.median, b.p25, b.p75,
        ratio(b.median, read_back[0].median).c_str(), ratio(b.median, read_back_limit).c_str(),
        or_na(instructions(programs[i])).c_str(), or_na(cpuid_count(programs[i])).c_str(),
        faults.c_str(), or_na(std::max(f.used.peak_kib, b.used.peak_kib), " KiB").c_str());
  }
  std::printf(
      "%ld timed runs of each in each state, interleaved, after %ld untimed rounds; "
      "faults: fresh/read back\n",
      rounds, std::max(10L, rounds / 10));
  const double cpuid = cpuid_micros();
  if (cpuid > 0) std::printf("one CPUID instruction takes %.2fus here\n", cpuid);
  if (!limit) {
    std::printf(
        "no limit: no program without a C library was given (run.sh has none for this "
        "processor), so its row and the ratios to it are left out\n");
  }
}

// One table of the anatomy: a figure of each kind, for each program.
template <typename Figure>
void print_anatomy_table(const char* title, const std::vector<Program>& programs,
                         const std::vector<Timing>& timings, Figure figure) {
  std::printf("\n%-24s", title);
  for (const char* name : kind_names) std::printf(" %6s", name);
  std::printf(" %6s\n", "total");
  for (std::size_t i = 0; i < programs.size(); ++i) {
    std::printf("%-24s", programs[i].label.c_str());
    const std::optional<Anatomy>& anatomy = timings[i].used.anatomy;
    long total = 0;
    for (std::size_t kind = 0; kind < kind_count; ++kind) {
      const long value = anatomy ? figure(anatomy->at(kind)) : -1;
      total = value < 0 || total < 0 ? -1 : total + value;
      std::printf(" %6s", value == 0 ? "." : or_na(value).c_str());
    }
    std::printf(" %6s\n", or_na(total).c_str());
  }
}

void print_anatomy(const std::vector<Program>& programs, const std::vector<Timing>& fresh) {
  std::printf(
      "\nWhere each program's faults land and where its memory is at the exit, by kind of\n"
      "mapping (fresh state, the traced run with the median fault count). rodata: headers,\n"
      "read-only data and relocation tables; RELRO: relocated at start-up, then made\n"
      "read-only; bss: writable memory beyond the file; other: anonymous mmap and files\n"
      "that are not ELF. Written: private dirty (written, or copied on write); mapped only:\n"
      "resident but never written, shared with the page cache or the zero page.\n");
  bool with_kernel = true;
  for (const Timing& timing : fresh) with_kernel &= timing.used.faults_with_kernel;
  print_anatomy_table(with_kernel ? "faults" : "faults (user mode)", programs, fresh,
                      [](const Usage& usage) { return usage.faults; });
  print_anatomy_table("written KiB", programs, fresh,
                      [](const Usage& usage) { return usage.written_kib; });
  print_anatomy_table("mapped only KiB", programs, fresh,
                      [](const Usage& usage) { return usage.resident_kib - usage.written_kib; });
  if (!with_kernel) {
    std::printf(
        "faults: perf events here see only those taken in user mode, not those the kernel\n"
        "takes on the program's memory for it (needs perf_event_paranoid <= 1 or CAP_PERFMON)\n");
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
  print_anatomy(programs, fresh);
  return 0;
}
