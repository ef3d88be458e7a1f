// SPDX-FileCopyrightText: 2026 the greet authors
//
// SPDX-License-Identifier: MIT

// A greeting that cannot be written is reported: one diagnostic line on
// standard error and exit status 1, never a silent success.
#include <cstring>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "child_process.hpp"
#include "platform.hpp"

namespace greet_test {
namespace {

// The one line the program writes, with the reason the C runtime gives for
// the error (greet and the tests share that runtime).
std::string diagnostic(int error) {
  return std::string("greet: write error: ") + std::strerror(error) + diagnostic_line_end();
}

// A standard stream that cannot be written, and what it needs to stay so
// for as long as the test runs.
class BrokenStream {
 public:
  explicit BrokenStream(BrokenOutput kind) {
    switch (kind) {
      case BrokenOutput::FullDevice:
        held_ = open_full_device();
        break;
      case BrokenOutput::ReadOnlyFile:
        file_.emplace();
        held_ = open_path(file_->path(), Access::Read);
        break;
      case BrokenOutput::PipeWithoutReader: {
        Pipe pipe = make_pipe();
        held_ = std::move(pipe.write);  // the read end closes here
        break;
      }
      case BrokenOutput::Closed:
        return;
    }
    stream_ = Stream::given(held_);
  }

  [[nodiscard]] Stream stream() const { return stream_; }

 private:
  std::optional<TempFile> file_;
  Handle held_;
  Stream stream_ = Stream::closed();
};

struct BrokenCase {
  const char* name;
  BrokenOutput kind;
};

// Test listings show a case by its name.
void PrintTo(const BrokenCase& c, std::ostream* os) { *os << c.name; }

// Skips the test where this kind of output cannot be made.
#define GREET_REQUIRE_OUTPUT(kind)                                            \
  if ((kind) == BrokenOutput::FullDevice) GREET_REQUIRE(Feature::FullDevice); \
  if ((kind) == BrokenOutput::Closed) GREET_REQUIRE(Feature::ClosedStream)

class WriteError : public ::testing::TestWithParam<BrokenCase> {};

TEST_P(WriteError, IsReportedOnStandardErrorWithStatusOne) {
  GREET_REQUIRE_OUTPUT(GetParam().kind);
  const BrokenStream output(GetParam().kind);
  Launch launch;
  launch.out = output.stream();
  // Where a pipe without a reader would raise SIGPIPE, it is ignored here so
  // that the write fails instead.
  launch.ignore_sigpipe = true;
  const Outcome outcome = run(launch);
  EXPECT_TRUE(ExitedWith(outcome, 1));
  EXPECT_TRUE(SameBytes(outcome.err, diagnostic(write_errno(GetParam().kind)))) << "stderr";
}

INSTANTIATE_TEST_SUITE_P(Outputs, WriteError,
                         ::testing::Values(BrokenCase{"FullDevice", BrokenOutput::FullDevice},
                                           BrokenCase{"Closed", BrokenOutput::Closed},
                                           BrokenCase{"ReadOnlyFile", BrokenOutput::ReadOnlyFile},
                                           BrokenCase{"PipeWithoutReader",
                                                      BrokenOutput::PipeWithoutReader}),
                         CaseName());

TEST(WriteErrorDiagnostic, GoesOutInOneWrite) {
  // Standard error may be shared with other writers, so the line goes out in
  // a single write, which no other write can split. A packet socket as
  // standard error delivers each write as a message of its own.
  GREET_REQUIRE(Feature::FullDevice);
  GREET_REQUIRE(Feature::PacketSocket);
  const BrokenStream output(BrokenOutput::FullDevice);
  PacketPair diagnostics = make_packet_pair();
  Launch launch;
  launch.out = output.stream();
  launch.err = Stream::given(diagnostics.child);
  const Outcome outcome = run(launch);
  // The child has exited; with the test's copy of its end closed as well,
  // reading stops after the last message the child wrote.
  diagnostics.child.reset();
  EXPECT_TRUE(ExitedWith(outcome, 1));
  const std::vector<std::string> expected{diagnostic(write_errno(BrokenOutput::FullDevice))};
  EXPECT_EQ(read_packets(diagnostics.test, std::chrono::milliseconds(5000)), expected)
      << "each string is what one write put on standard error";
}

TEST(WriteErrorSignal, PipeWithoutReaderEndsTheProgramBySigpipe) {
  // With SIGPIPE at its default action the platform ends the process; the
  // program installs no handler of its own.
  GREET_REQUIRE(Feature::Signals);
  const BrokenStream output(BrokenOutput::PipeWithoutReader);
  Launch launch;
  launch.out = output.stream();
  const Outcome outcome = run(launch);
  EXPECT_TRUE(KilledBy(outcome, broken_pipe_signal()));
  EXPECT_TRUE(SameBytes(outcome.err, "")) << "stderr";
}

// Standard output and standard error both unwritable: nothing can be
// reported, but the status still says the greeting was lost.
struct UnreportedCase {
  const char* name;
  BrokenOutput out;
  BrokenOutput err;
};

// Test listings show a case by its name.
void PrintTo(const UnreportedCase& c, std::ostream* os) { *os << c.name; }

class WriteErrorUnreported : public ::testing::TestWithParam<UnreportedCase> {};

TEST_P(WriteErrorUnreported, StillGivesStatusOne) {
  GREET_REQUIRE_OUTPUT(GetParam().out);
  GREET_REQUIRE_OUTPUT(GetParam().err);
  const BrokenStream out(GetParam().out);
  const BrokenStream err(GetParam().err);
  Launch launch;
  launch.in = Stream::closed();
  launch.out = out.stream();
  launch.err = err.stream();
  launch.ignore_sigpipe = true;
  EXPECT_TRUE(ExitedWith(run(launch), 1));
}

INSTANTIATE_TEST_SUITE_P(
    Outputs, WriteErrorUnreported,
    ::testing::Values(
        UnreportedCase{"FullDeviceAndClosed", BrokenOutput::FullDevice, BrokenOutput::Closed},
        UnreportedCase{"FullDeviceTwice", BrokenOutput::FullDevice, BrokenOutput::FullDevice},
        UnreportedCase{"AllClosed", BrokenOutput::Closed, BrokenOutput::Closed},
        UnreportedCase{"ReadOnlyFileAndPipeWithoutReader", BrokenOutput::ReadOnlyFile,
                       BrokenOutput::PipeWithoutReader}),
    CaseName());

}  // namespace
}  // namespace greet_test
