// A greeting that cannot be written is reported: one diagnostic line on
// standard error and exit status 1, never a silent success.
#include <fcntl.h>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "child_process.hpp"

namespace greet_test {
namespace {

std::string diagnostic(int error) {
  return std::string("greet: write error: ") + std::strerror(error) + "\n";
}

// Standard output for one case; the descriptors it needs live as long as it.
struct BrokenOutput {
  const char* name;
  int expected_errno;
  bool ignore_sigpipe;
};

// Test listings show a case by its name rather than its bytes.
void PrintTo(const BrokenOutput& c, std::ostream* os) { *os << c.name; }

class WriteError : public ::testing::TestWithParam<BrokenOutput> {
 protected:
  // Sets up standard output of the kind the case names.
  Stream make_output() {
    const std::string name = GetParam().name;
    if (name == "FullDevice") {
      held_ = open_path("/dev/full", O_WRONLY);
    } else if (name == "ReadOnlyFile") {
      held_ = open_path(file_.path(), O_RDONLY);
    } else if (name == "PipeWithoutReader") {
      Pipe pipe = make_pipe();
      held_ = std::move(pipe.write);  // the read end closes here
    } else {
      return Stream::closed();
    }
    return Stream::given(held_.get());
  }

 private:
  TempFile file_;
  Fd held_;
};

TEST_P(WriteError, IsReportedOnStandardErrorWithStatusOne) {
  Launch launch;
  launch.out = make_output();
  launch.ignore_sigpipe = GetParam().ignore_sigpipe;
  const Outcome outcome = run(launch);
  EXPECT_TRUE(ExitedWith(outcome, 1));
  EXPECT_EQ(outcome.err, diagnostic(GetParam().expected_errno));
}

INSTANTIATE_TEST_SUITE_P(Outputs, WriteError,
                         ::testing::Values(BrokenOutput{"FullDevice", ENOSPC, false},
                                           BrokenOutput{"Closed", EBADF, false},
                                           BrokenOutput{"ReadOnlyFile", EBADF, false},
                                           BrokenOutput{"PipeWithoutReader", EPIPE, true}),
                         CaseName());

TEST(WriteErrorSignal, PipeWithoutReaderEndsTheProgramBySigpipe) {
  // With SIGPIPE at its default action the platform ends the process; the
  // program installs no handler of its own.
  Pipe pipe = make_pipe();
  pipe.read.reset();
  Launch launch;
  launch.out = Stream::given(pipe.write.get());
  const Outcome outcome = run(launch);
  EXPECT_TRUE(KilledBy(outcome, SIGPIPE));
  EXPECT_EQ(outcome.err, "");
}

TEST(WriteErrorUnreported, UnwritableStandardErrorStillGivesStatusOne) {
  const Fd full = open_path("/dev/full", O_WRONLY);
  const std::vector<std::pair<const char*, Stream>> errors = {
      {"closed", Stream::closed()},
      {"/dev/full", Stream::given(full.get())},
  };
  for (const auto& [name, err] : errors) {
    Launch launch;
    launch.out = Stream::given(full.get());
    launch.err = err;
    EXPECT_TRUE(ExitedWith(run(launch), 1)) << "standard error: " << name;
  }
}

TEST(WriteErrorUnreported, ClosedStandardStreamsAllRoundStillGiveStatusOne) {
  Launch launch;
  launch.in = Stream::closed();
  launch.out = Stream::closed();
  launch.err = Stream::closed();
  EXPECT_TRUE(ExitedWith(run(launch), 1));
}

}  // namespace
}  // namespace greet_test
