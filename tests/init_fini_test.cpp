// SPDX-FileCopyrightText: 2026 the greet authors
//
// SPDX-License-Identifier: MIT

// The start-up and exit of greet's link run .init_array and .fini_array:
// the probe probes/init_fini.cpp, compiled and linked exactly as greet is
// (GREET_INIT_FINI_PROBE_PATH), writes a marker from a function of each and
// from main, for each way of ending a program. Built into the suite of the
// musl targets only, whose link leaves out crti.o and crtn.o where nothing
// has .init or .fini code and relies on musl's own start-up to run the
// arrays; the glibc targets' suites are as they were.
#include <ostream>
#include <string>

#include "child_process.hpp"
#include "platform.hpp"

namespace greet_test {
namespace {

struct InitFiniCase {
  std::string name;
  std::string how;       // the probe's argument
  std::string expected;  // exactly this on standard output
};

void PrintTo(const InitFiniCase& c, std::ostream* os) { *os << c.name; }

class InitFini : public ::testing::TestWithParam<InitFiniCase> {};

TEST_P(InitFini, RunInOrder) {
  if (std::string(GREET_INIT_FINI_PROBE_PATH).empty()) {
    GTEST_SKIP() << "the .init_array probe is built for the musl targets only";
  }
  const InitFiniCase& c = GetParam();
  Launch launch;
  launch.program = GREET_INIT_FINI_PROBE_PATH;
  launch.argv = {launch.program, c.how};
  const Outcome outcome = run(launch);
  EXPECT_TRUE(SameBytes(outcome.out, c.expected))
      << "stdout: the markers of .init_array, main, .fini_array";
  EXPECT_TRUE(SameBytes(outcome.err, "")) << "stderr";
  EXPECT_TRUE(ExitedWith(outcome, 0));
}

INSTANTIATE_TEST_SUITE_P(
    Ends, InitFini,
    ::testing::Values(InitFiniCase{"MainReturns", "return", "init_array\nmain\nfini_array\n"},
                      InitFiniCase{"ExitIsCalled", "exit", "init_array\nmain\nfini_array\n"},
                      // _Exit ends the process at once: no .fini_array.
                      InitFiniCase{"QuickExitIsCalled", "_Exit", "init_array\nmain\n"}),
    CaseName());

}  // namespace
}  // namespace greet_test
