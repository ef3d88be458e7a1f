// SPDX-FileCopyrightText: 2026 the greet authors
//
// SPDX-License-Identifier: MIT

// Under small data and address-space limits, with standard output on a full
// device, greet is either refused by the kernel at exec or, once its own
// code runs, reports the failed write with its one line and status 1: the
// line needs no memory that the limit could deny.
//
// The limits are stepped a page at a time from the smallest under which the
// kernel starts any static program (found with a program that has no C
// library, GREET_NO_LIBC_PATH) up to 1 MiB, and where greet is still refused
// at exec there (a large static glibc program under an address-space limit),
// on to 256 KiB past the first limit under which it starts. Each run is traced (ptrace), so
// that a program the kernel refused, which never reaches its exec event,
// is told apart from one that started and then crashed. Where greet did
// start, a reference program of the same toolchain and runtimes whose main
// does nothing (GREET_REFERENCE_PROBE_PATH) is run under the same limit: where it
// does not exit with 0, the C library's start-up cannot meet the limit, no
// code of greet's own runs there, and greet must end as the reference did
// (or still report the write error). glibc's start-up may also stop the
// program with its own message before main (c_library_start_up_failed).
// Everywhere else greet must report.
#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <iostream>
#include <optional>
#include <ostream>
#include <string>
#include <utility>

#include "child_process.hpp"
#include "platform.hpp"

namespace greet_test {
namespace {

constexpr std::uint64_t kStep = 4096;
constexpr std::uint64_t kHighest = std::uint64_t{1024} * 1024;
// How far past the first limit under which greet starts the steps go on,
// and the limit beyond which a greet still refused fails the test.
constexpr std::uint64_t kPastFirstStart = std::uint64_t{256} * 1024;
constexpr std::uint64_t kNoFurther = std::uint64_t{64} * 1024 * 1024;

struct MemoryLimitCase {
  const char* name;
  ResourceLimit::Kind kind;
};

// Test listings show a case by its name.
void PrintTo(const MemoryLimitCase& c, std::ostream* os) { *os << c.name; }

// Runs `program` traced under the limit, with standard output on a full
// device and standard error captured.
Outcome run_limited(const std::string& program, ResourceLimit::Kind kind, std::uint64_t bytes) {
  const Handle full = open_full_device();
  Launch launch;
  launch.program = program;
  launch.argv = {program};
  launch.out = Stream::given(full);
  launch.limits = {{kind, bytes}};
  launch.traced = true;
  return run(launch);
}

bool same_end(const Outcome& a, const Outcome& b) { return a.end == b.end && a.code == b.code; }

// Whether the C library's own start-up, before main, stopped the program
// with its own message. glibc's static start-up sets up the library search
// path even in a static program, and when memory is short for that it ends
// with status 127 and "PROGRAM: error while loading shared libraries: ...";
// how much memory it needs there depends on the program, so a reference
// program does not always meet the same limit. musl's start-up allocates
// nothing.
bool c_library_start_up_failed(const Outcome& outcome) {
  if (std::string(GREET_C_LIBRARY) != "glibc") return false;
  return ExitedWith(outcome, 127) && outcome.out.empty() &&
         outcome.err.find(": error while loading shared libraries: ") != std::string::npos &&
         outcome.err.back() == '\n' &&
         std::count(outcome.err.begin(), outcome.err.end(), '\n') == 1;
}

std::string kib(std::uint64_t bytes) { return std::to_string(bytes / 1024) + " KiB"; }

// The smallest limit, in steps from 0 up to kHighest, under which the
// program with no C library starts and exits with 0; `below` is how it
// ended under the step before.
std::optional<std::uint64_t> lowest_start(ResourceLimit::Kind kind, Outcome& below) {
  for (std::uint64_t bytes = 0; bytes <= kHighest; bytes += kStep) {
    Outcome outcome = run_limited(GREET_NO_LIBC_PATH, kind, bytes);
    if (outcome.exec_reached && ExitedWith(outcome, 0)) return bytes;
    below = std::move(outcome);
  }
  return std::nullopt;
}

class MemoryLimit : public ::testing::TestWithParam<MemoryLimitCase> {};

TEST_P(MemoryLimit, GreetIsRefusedAtExecOrReportsTheFailedWrite) {
  if (!GREET_STATIC_LINK) {
    GTEST_SKIP() << "greet is linked as " << GREET_LINK_KIND
                 << ": the machine's loader and shared libraries would meet the limit first";
  }
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "built with AddressSanitizer, whose shadow memory no such limit leaves room for";
#endif
  GREET_REQUIRE(Feature::ResourceLimits);
  GREET_REQUIRE(Feature::LimitsReachGreet);
  GREET_REQUIRE(Feature::Tracing);
  GREET_REQUIRE(Feature::FullDevice);
  if (std::string(GREET_NO_LIBC_PATH).empty()) {
    GTEST_SKIP() << "no program without a C library is built for this processor";
  }
  const ResourceLimit::Kind kind = GetParam().kind;

  // The smallest limit, in steps from 0, under which the program with no C
  // library starts and exits with 0; below it the kernel must refuse the
  // exec, which shows the tracing telling a refused exec from a crash.
  Outcome below;
  const std::optional<std::uint64_t> lowest = lowest_start(kind, below);
  ASSERT_TRUE(lowest) << "the program with no C library does not start under " << kib(kHighest);
  if (*lowest > 0) {
    EXPECT_FALSE(below.exec_reached)
        << "under " << kib(*lowest - kStep) << " the program with no C library started, then "
        << describe_end(below);
  }

  const std::string line = std::string("greet: write error: ") + std::strerror(ENOSPC) + "\n";
  int refused = 0;
  int in_start_up = 0;
  int reported = 0;
  std::uint64_t highest = kHighest;
  bool started = false;
  for (std::uint64_t bytes = *lowest; bytes <= highest; bytes += kStep) {
    SCOPED_TRACE("under a limit of " + kib(bytes));
    const Outcome greet = run_limited(greet_path(), kind, bytes);
    if (!greet.exec_reached) {
      ++refused;
      if (!started && bytes == highest) {
        ASSERT_LT(highest, kNoFurther) << "greet is refused at exec under every limit";
        highest += kStep;
      }
      continue;
    }
    if (!started) highest = std::max(highest, bytes + kPastFirstStart);
    started = true;
    const bool greet_reported = ExitedWith(greet, 1) && greet.err == line && greet.out.empty();
    if (c_library_start_up_failed(greet)) {
      ++in_start_up;
      continue;
    }
    const Outcome reference = run_limited(GREET_REFERENCE_PROBE_PATH, kind, bytes);
    if (!reference.exec_reached || !ExitedWith(reference, 0)) {
      // The start-up cannot meet this limit: greet either got past it all
      // the same and reported, or ended as the reference did.
      EXPECT_TRUE(greet_reported || (reference.exec_reached && same_end(greet, reference)))
          << "the reference " << (reference.exec_reached ? "" : "was refused at exec and ")
          << describe_end(reference) << ", but greet " << describe_end(greet);
      if (greet_reported) {
        ++reported;
      } else {
        ++in_start_up;
      }
      continue;
    }
    EXPECT_TRUE(ExitedWith(greet, 1));
    EXPECT_TRUE(SameBytes(greet.err, line)) << "stderr";
    EXPECT_TRUE(SameBytes(greet.out, "")) << "stdout";
    ++reported;
  }
  std::cout << GetParam().name << " limits from " << kib(*lowest) << " to " << kib(highest)
            << " in steps of " << kib(kStep) << ": greet refused at exec under " << refused
            << ", ended in the C library's start-up under " << in_start_up
            << ", reported the write error under " << reported << "\n";
  EXPECT_GT(reported, 0) << "greet reported the write error under no limit up to " << kib(highest);
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, MemoryLimit,
    ::testing::Values(MemoryLimitCase{"DataSize", ResourceLimit::Kind::DataSize},
                      MemoryLimitCase{"AddressSpace", ResourceLimit::Kind::AddressSpace}),
    CaseName());

}  // namespace
}  // namespace greet_test
