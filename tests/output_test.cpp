// SPDX-FileCopyrightText: 2026 the greet authors
//
// SPDX-License-Identifier: MIT

// Where the greeting goes: exactly the five bytes "Hello", whatever kind of
// file standard output is.
#include <string>

#include "child_process.hpp"
#include "platform.hpp"

namespace greet_test {
namespace {

TEST(Output, PipeReceivesExactlyTheFiveBytes) {
  const Outcome outcome = run({});
  EXPECT_TRUE(Greeted(outcome));
  EXPECT_EQ(outcome.out.size(), 5U);
}

TEST(Output, RegularFileHoldsExactlyTheGreeting) {
  const TempFile file;
  Launch launch;
  const Handle target = open_path(file.path(), Access::Write);
  launch.out = Stream::given(target);
  const Outcome outcome = run(launch);
  EXPECT_TRUE(ExitedWith(outcome, 0));
  EXPECT_TRUE(SameBytes(outcome.err, "")) << "stderr";
  // Five bytes: no line end, no terminating NUL, no byte-order mark.
  EXPECT_TRUE(SameBytes(file.contents(), std::string("\x48\x65\x6c\x6c\x6f"))) << "the file";
}

TEST(Output, TwoRunsAppendedLeaveTheGreetingTwiceInARow) {
  const TempFile file;
  for (int run_number = 0; run_number < 2; ++run_number) {
    Launch launch;
    const Handle target = open_path(file.path(), Access::Append);
    launch.out = Stream::given(target);
    const Outcome outcome = run(launch);
    EXPECT_TRUE(ExitedWith(outcome, 0)) << "run " << run_number;
    EXPECT_TRUE(SameBytes(outcome.err, "")) << "stderr of run " << run_number;
  }
  EXPECT_TRUE(SameBytes(file.contents(), "HelloHello")) << "the file";
}

TEST(Output, TerminalShowsTheGreetingWithNoLineEnd) {
  // With the terminal's default output processing a line end would arrive
  // at the master side as "\r\n", so any line end shows up here.
  GREET_REQUIRE(Feature::Terminal);
  Pty pty = make_pty();
  Launch launch;
  launch.in = Stream::given(pty.slave);
  launch.out = Stream::given(pty.slave);
  const Outcome outcome = run(launch);
  pty.slave.reset();  // after the last close, the master reads up to end of output
  EXPECT_TRUE(ExitedWith(outcome, 0));
  EXPECT_TRUE(SameBytes(outcome.err, "")) << "stderr";
  EXPECT_TRUE(SameBytes(drain(pty.master, std::chrono::milliseconds(5000)), "Hello"))
      << "the terminal";
}

TEST(Output, StandardErrorOnATerminalStaysEmpty) {
  GREET_REQUIRE(Feature::Terminal);
  Pty pty = make_pty();
  Launch launch;
  launch.err = Stream::given(pty.slave);
  const Outcome outcome = run(launch);
  pty.slave.reset();
  EXPECT_TRUE(ExitedWith(outcome, 0));
  EXPECT_TRUE(SameBytes(outcome.out, "Hello")) << "stdout";
  EXPECT_TRUE(SameBytes(drain(pty.master, std::chrono::milliseconds(5000)), "")) << "the terminal";
}

}  // namespace
}  // namespace greet_test
