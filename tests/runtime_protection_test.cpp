// SPDX-FileCopyrightText: 2026 the greet authors
//
// SPDX-License-Identifier: MIT

// The protections greet's file asks for (binary_test.cpp) are in force in
// the running process: after start-up its RELRO range is read-only, its code
// is not writable, its data, heap and stack are not executable; and the
// stack protector of greet's compile and runtimes ends a process whose
// canary was overwritten, through the runtime's __stack_chk_fail.
//
// Natively the test traces greet itself and reads /proc/PID/maps as greet
// begins to exit (Launch::traced). Under an emulator, which ptrace cannot see
// into, a probe compiled and linked exactly as greet is (probes/memory_map.cpp,
// GREET_MEMORY_MAP_PROBE_PATH) writes its own map from main instead; qemu-user
// shows the guest's own protections in it. Either map is matched against the
// program headers of the file that was run.
#include <elf.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "child_process.hpp"
#include "elf_image.hpp"
#include "platform.hpp"

namespace greet_test {
namespace {

// One line of /proc/PID/maps.
struct Mapping {
  std::uint64_t start = 0;
  std::uint64_t end = 0;
  std::string permissions;  // "r-xp" and the like
  std::uint64_t offset = 0;
  std::string path;  // a file, "[stack]", "[heap]", or empty
};

std::vector<Mapping> parse_maps(const std::string& text) {
  std::vector<Mapping> result;
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream fields(line);
    Mapping m;
    std::string range;
    std::string device;
    std::string inode;
    fields >> range >> m.permissions >> std::hex >> m.offset >> device >> inode;
    const std::size_t dash = range.find('-');
    if (!fields || dash == std::string::npos) continue;
    m.start = std::stoull(range.substr(0, dash), nullptr, 16);
    m.end = std::stoull(range.substr(dash + 1), nullptr, 16);
    std::getline(fields >> std::ws, m.path);
    result.push_back(m);
  }
  return result;
}

// A running program's map, with what is needed to read it.
struct Observed {
  std::string file;  // the program that was run, as its map names it
  std::string how;   // for failure messages
  std::vector<Mapping> maps;
  std::uint64_t page_size = 0;
};

std::string real_path(const std::string& path) {
  std::vector<char> resolved(PATH_MAX + 1, '\0');
  return ::realpath(path.c_str(), resolved.data()) != nullptr ? std::string(resolved.data()) : path;
}

// Natively: greet itself, traced to its exit. Under an emulator: the probe.
std::optional<Observed> observe(std::string& failure) {
  Observed observed;
  Launch launch;
  if (!missing(Feature::Tracing)) {
    launch.traced = true;
#if defined(__SANITIZE_ADDRESS__)
    // LeakSanitizer's check at exit cannot run under ptrace, and fails.
    launch.env = std::vector<std::string>{"ASAN_OPTIONS=detect_leaks=0"};
#endif
    const Outcome outcome = run(launch);
    const ::testing::AssertionResult greeted = Greeted(outcome);
    if (!greeted || outcome.maps_at_exit.empty()) {
      failure = std::string("greet, traced: ") + greeted.message() + ", map of " +
                std::to_string(outcome.maps_at_exit.size()) + " bytes";
      return std::nullopt;
    }
    observed.file = greet_path();
    observed.how = "greet's /proc/PID/maps as it began to exit";
    observed.maps = parse_maps(outcome.maps_at_exit);
    observed.page_size = static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE));
  } else {
    launch.program = GREET_MEMORY_MAP_PROBE_PATH;
    launch.argv = {launch.program};
    const Outcome outcome = run(launch);
    const std::string prefix = "page-size ";
    const std::size_t line_end = outcome.out.find('\n');
    if (!ExitedWith(outcome, 0) || outcome.out.compare(0, prefix.size(), prefix) != 0 ||
        line_end == std::string::npos) {
      failure = "the probe " + launch.program + " " + describe_end(outcome);
      return std::nullopt;
    }
    observed.file = launch.program;
    observed.how = "the probe's own /proc/self/maps, from its main";
    observed.page_size = std::stoull(outcome.out.substr(prefix.size(), line_end - prefix.size()));
    observed.maps = parse_maps(outcome.out.substr(line_end + 1));
  }
  observed.file = real_path(observed.file);
  return observed;
}

// An address as failure messages show it.
std::string hex(std::uint64_t address) {
  std::ostringstream text;
  text << "0x" << std::hex << address;
  return text.str();
}

std::uint64_t align_down(std::uint64_t address, std::uint64_t page) {
  return address / page * page;
}
std::uint64_t align_up(std::uint64_t address, std::uint64_t page) {
  return align_down(address + page - 1, page);
}

// Whether every byte of [low, high) is mapped, each mapping there passing
// `allowed`; otherwise says why not in `why`.
bool range_is(const std::vector<Mapping>& maps, std::uint64_t low, std::uint64_t high,
              const std::function<bool(const Mapping&)>& allowed, std::string& why) {
  std::uint64_t covered = 0;
  std::ostringstream text;
  text << std::hex;
  bool ok = true;
  for (const Mapping& m : maps) {
    const std::uint64_t from = std::max(low, m.start);
    const std::uint64_t to = std::min(high, m.end);
    if (from >= to) continue;
    covered += to - from;
    if (!allowed(m)) {
      ok = false;
      text << " " << m.start << "-" << m.end << " " << m.permissions << " " << m.path << ";";
    }
  }
  if (covered != high - low) {
    ok = false;
    text << " only 0x" << covered << " of its 0x" << (high - low) << " bytes are mapped;";
  }
  why = text.str();
  return ok;
}

bool writable(const Mapping& m) { return m.permissions.size() > 1 && m.permissions[1] == 'w'; }
bool executable(const Mapping& m) { return m.permissions.size() > 2 && m.permissions[2] == 'x'; }

// What each case checks in the map of a running program of that file.
enum class Check { RelroReadOnly, CodeNotWritable, DataNotExecutable, StackNotExecutable };

struct RunningCase {
  const char* name;
  Check check;
};

// Test listings show a case by its name.
void PrintTo(const RunningCase& c, std::ostream* os) { *os << c.name; }

// Where the file was loaded: its lowest mapping maps the first loadable
// segment (at file offset 0) from the start of its page. 0 for a file that
// is not position-independent, none if the map holds no mapping of it.
std::optional<std::uint64_t> load_base(const ElfImage& image, const Observed& observed) {
  if (image.header().e_type != ET_DYN) return 0;
  std::optional<std::uint64_t> lowest;
  for (const Mapping& m : observed.maps) {
    if (m.path == observed.file && (!lowest || m.start < *lowest)) lowest = m.start;
  }
  std::optional<std::uint64_t> first;
  for (const ElfW(Phdr) & ph : image.segments()) {
    if (ph.p_type == PT_LOAD && (!first || ph.p_vaddr < *first)) first = ph.p_vaddr;
  }
  if (!lowest || !first) return std::nullopt;
  return *lowest - align_down(*first, observed.page_size);
}

// The start-up has made the whole pages of the RELRO range read-only, as
// glibc's loader does: from the page it starts in to the page it ends in.
::testing::AssertionResult relro_read_only(const ElfImage& image, const Observed& observed,
                                           std::uint64_t base) {
  const std::optional<ElfW(Phdr)> relro = image.segment(PT_GNU_RELRO);
  if (!relro) return ::testing::AssertionFailure() << "no PT_GNU_RELRO header";
  const std::uint64_t low = align_down(base + relro->p_vaddr, observed.page_size);
  const std::uint64_t high = align_down(base + relro->p_vaddr + relro->p_memsz, observed.page_size);
  if (low >= high) return ::testing::AssertionFailure() << "the RELRO range holds no whole page";
  std::string why;
  if (range_is(
          observed.maps, low, high, [](const Mapping& m) { return !writable(m); }, why)) {
    return ::testing::AssertionSuccess();
  }
  return ::testing::AssertionFailure() << "the RELRO range " << hex(low) << "-" << hex(high)
                                       << " is still writable after start-up:" << why;
}

// Every loadable segment with code is mapped without write permission
// (code), or every writable one without execute permission, the heap too
// (data).
::testing::AssertionResult segments_keep_apart(const ElfImage& image, const Observed& observed,
                                               std::uint64_t base, bool code) {
  const std::uint64_t page = observed.page_size;
  ::testing::AssertionResult result = ::testing::AssertionSuccess();
  int segments = 0;
  std::string why;
  for (const ElfW(Phdr) & ph : image.segments()) {
    if (ph.p_type != PT_LOAD || ((ph.p_flags & (code ? PF_X : PF_W)) == 0)) continue;
    ++segments;
    const std::uint64_t low = align_down(base + ph.p_vaddr, page);
    const std::uint64_t high = align_up(base + ph.p_vaddr + ph.p_memsz, page);
    const auto allowed = [code](const Mapping& m) { return code ? !writable(m) : !executable(m); };
    if (!range_is(observed.maps, low, high, allowed, why)) {
      result = ::testing::AssertionFailure()
               << (code ? "code" : "data") << " segment at " << hex(low) << "-" << hex(high)
               << (code ? " is writable:" : " is executable:") << why;
    }
  }
  if (segments == 0) {
    return ::testing::AssertionFailure()
           << "no " << (code ? "executable" : "writable") << " loadable segment";
  }
  // The heap is what brk made writable: Debian 13's qemu-user at times
  // labels another mapping at the initial brk, one read-only and
  // executable, "[heap]"; a mapping that is not writable is not the heap.
  for (const Mapping& m : observed.maps) {
    if (!code && m.path == "[heap]" && writable(m) && executable(m)) {
      result = ::testing::AssertionFailure() << "the heap is executable: " << m.permissions;
    }
  }
  return result;
}

::testing::AssertionResult stack_not_executable(const Observed& observed) {
  int stacks = 0;
  for (const Mapping& m : observed.maps) {
    if (m.path != "[stack]") continue;
    ++stacks;
    if (executable(m)) {
      return ::testing::AssertionFailure() << "the stack is executable: " << m.permissions;
    }
  }
  if (stacks != 1) return ::testing::AssertionFailure() << "the map names " << stacks << " stacks";
  return ::testing::AssertionSuccess();
}

// A shared object in the map, other than the program, whose PT_GNU_STACK
// asks for an executable stack, or none. The loader gives every program that
// loads such an object an executable stack (Debian's MIPS glibc is built so,
// for the FPU emulation of kernels before 4.8).
std::optional<std::string> asks_for_executable_stack(const Observed& observed) {
  for (const Mapping& m : observed.maps) {
    if (m.path.empty() || m.path.front() != '/' || m.path == observed.file || m.offset != 0) {
      continue;
    }
    const ElfImage object(m.path);
    if (!object.valid()) continue;
    const std::optional<ElfW(Phdr)> stack = object.segment(PT_GNU_STACK);
    if (stack && (stack->p_flags & PF_X) != 0) return m.path;
  }
  return std::nullopt;
}

class RunningProtection : public ::testing::TestWithParam<RunningCase> {};

TEST_P(RunningProtection, HoldsInTheRunningProgram) {
  std::string failure;
  const std::optional<Observed> observed = observe(failure);
  ASSERT_TRUE(observed) << failure;
  const ElfImage image(observed->file);
  ASSERT_TRUE(image.valid()) << observed->file << " is not an ELF file";
  SCOPED_TRACE(observed->how + ", against the program headers of " + observed->file);
  ASSERT_GT(observed->page_size, 0U);
  const std::optional<std::uint64_t> base = load_base(image, *observed);
  ASSERT_TRUE(base) << "no mapping of " << observed->file << " or no loadable segment";
  switch (GetParam().check) {
    case Check::RelroReadOnly:
      EXPECT_TRUE(relro_read_only(image, *observed, *base));
      break;
    case Check::CodeNotWritable:
      EXPECT_TRUE(segments_keep_apart(image, *observed, *base, true));
      break;
    case Check::DataNotExecutable:
      EXPECT_TRUE(segments_keep_apart(image, *observed, *base, false));
      break;
    case Check::StackNotExecutable:
      if (const std::optional<std::string> object = asks_for_executable_stack(*observed)) {
        GTEST_SKIP() << *object << ", loaded with " << observed->file
                     << ", asks for an executable stack (PT_GNU_STACK RWE), and the loader "
                        "gives the program one; the program's own header asks for none";
      }
      EXPECT_TRUE(stack_not_executable(*observed));
      break;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Checks, RunningProtection,
    ::testing::Values(RunningCase{"RelroIsReadOnlyAfterStartUp", Check::RelroReadOnly},
                      RunningCase{"CodeIsNotWritable", Check::CodeNotWritable},
                      RunningCase{"DataIsNotExecutable", Check::DataNotExecutable},
                      RunningCase{"StackIsNotExecutable", Check::StackNotExecutable}),
    CaseName());

// When start-up cannot make the RELRO range read-only (a seccomp filter, a
// memory limit), musl's start-up (runtimes/musl-static-pie-relro.patch) says
// so in one line on standard error and exits with status 127, as glibc's
// does, before anything of the program runs: nothing on standard output.
// strace fails greet's first mprotect, the start-up's RELRO call, with the
// case's error; the line ends with musl's words for it.
struct RelroFailureCase {
  const char* name;
  const char* error;   // strace's name of the errno injected
  const char* reason;  // musl's strerror of it
};

void PrintTo(const RelroFailureCase& c, std::ostream* os) { *os << c.name; }

class RelroFailure : public ::testing::TestWithParam<RelroFailureCase> {};

TEST_P(RelroFailure, SaysWhyAndExits127) {
  if (std::string(GREET_C_LIBRARY) != "musl") {
    GTEST_SKIP() << "the line is musl start-up's (runtimes/musl-static-pie-relro.patch); "
                 << GREET_C_LIBRARY << "'s start-up words the failure its own way";
  }
  if (missing(Feature::Tracing)) {
    GTEST_SKIP() << "greet runs under an emulator here, whose own mprotect calls strace "
                    "would fail, not the program's start-up's: "
                 << *missing(Feature::Tracing);
  }
  if (std::string(GREET_STRACE_PATH).empty()) {
    GTEST_SKIP() << "no strace to inject the failure (Debian: apt-get install strace)";
  }
  Launch launch;
  launch.program = GREET_STRACE_PATH;
  launch.argv = {launch.program,
                 "-qq",
                 "-o",
                 "/dev/null",
                 std::string("--inject=mprotect:error=") + GetParam().error + ":when=1",
                 greet_path()};
  const Outcome outcome = run(launch);
  EXPECT_TRUE(SameBytes(
      outcome.err, std::string("greet: cannot make RELRO read-only: ") + GetParam().reason + "\n"))
      << "stderr, with greet's first mprotect failed with " << GetParam().error;
  EXPECT_TRUE(SameBytes(outcome.out, "")) << "stdout: nothing of the program ran";
  EXPECT_TRUE(ExitedWith(outcome, 127));
}

INSTANTIATE_TEST_SUITE_P(
    StartUp, RelroFailure,
    ::testing::Values(RelroFailureCase{"OutOfMemory", "ENOMEM", "Out of memory"},
                      RelroFailureCase{"NotPermitted", "EACCES", "Permission denied"}),
    CaseName());

// How the runtime's __stack_chk_fail ends the process: glibc's aborts with
// a message; musl's crashes on the spot (a_crash), by the signal the
// processor gives for its instruction.
struct StackCheckEnd {
  std::string message;
  int signal_number;
};

StackCheckEnd stack_check_end() {
  if (std::string(GREET_C_LIBRARY) == "glibc") {
    return {"*** stack smashing detected ***: terminated\n", SIGABRT};
  }
#if defined(__x86_64__) || defined(__i386__)
  return {"", SIGSEGV};  // hlt, privileged in user mode
#elif defined(__powerpc64__) || defined(__s390x__) || defined(__arm__)
  return {"", SIGILL};  // an invalid instruction
#else
  return {"", SIGSEGV};  // a store to address 0
#endif
}

// Standard error without the line qemu-user adds when the program it runs
// dies by a signal that dumps core ("qemu: uncaught target signal 6
// (Aborted) - core dumped"): the emulator's words, not the runtime's.
std::string without_emulator_note(const std::string& err) {
  if (!missing(Feature::Tracing)) return err;  // not under an emulator
  const std::string note = "qemu: uncaught target signal ";
  const std::size_t at = err.rfind(note);
  if (at == std::string::npos || (at > 0 && err[at - 1] != '\n') ||
      err.find('\n', at) != err.size() - 1) {
    return err;
  }
  return err.substr(0, at);
}

TEST(StackProtector, EndsAProcessWhoseCanaryWasOverwritten) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "built with AddressSanitizer, which reports the overflow itself before "
                  "the stack protector can";
#endif
  GREET_REQUIRE(Feature::Signals);
  Launch launch;
  launch.program = GREET_STACK_SMASH_PROBE_PATH;
  launch.argv = {launch.program};
  const Outcome outcome = run(launch);
  const StackCheckEnd end = stack_check_end();
  EXPECT_TRUE(SameBytes(without_emulator_note(outcome.err),
                        "stack probe: __stack_chk_fail called\n" + end.message))
      << "stderr: the probe's marker shows the protector's call, then the " << GREET_C_LIBRARY
      << " runtime's own words";
  EXPECT_TRUE(KilledBy(outcome, end.signal_number));
}

}  // namespace
}  // namespace greet_test
