// Nothing the caller hands the program changes what it does: not the
// arguments, not the environment, not standard input.
#include <fcntl.h>
#include <unistd.h>

#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "child_process.hpp"

namespace greet_test {
namespace {

struct ArgumentCase {
  const char* name;
  std::vector<std::string> argv;
};

// Test listings show a case by its name rather than its bytes.
void PrintTo(const ArgumentCase& c, std::ostream* os) { *os << c.name; }

std::vector<std::string> with_program(std::vector<std::string> args) {
  args.insert(args.begin(), greet_path());
  return args;
}

std::vector<ArgumentCase> argument_cases() {
  std::vector<std::string> many;
  many.reserve(5000);
  for (int i = 0; i < 5000; ++i) many.push_back("argument-" + std::to_string(i));
  return {
      {"None", with_program({})},
      {"NoProgramName", {}},
      {"EmptyProgramName", {""}},
      {"HelpAndVersion", with_program({"--help", "--version", "-h", "-V"})},
      {"OptionLike", with_program({"-n", "-e", "--", "-", "--output=/dev/null", "-x"})},
      {"EmptyStrings", with_program({"", "", ""})},
      {"FormatDirectives", with_program({"%s%n%x", "\\n", "$HOME", "`true`"})},
      {"Whitespace", with_program({" ", "\t", "\n", "a b"})},
      {"NotUtf8", with_program({"\xff\xfe", "\xc3(", "\x80"})},
      {"Thousands", with_program(many)},
      {"OneVeryLong", with_program({std::string(100000, 'x')})},
  };
}

class Arguments : public ::testing::TestWithParam<ArgumentCase> {};

TEST_P(Arguments, ChangeNeitherOutputNorStatus) {
  Launch launch;
  launch.argv = GetParam().argv;
  EXPECT_TRUE(Greeted(run(launch)));
}

INSTANTIATE_TEST_SUITE_P(Kinds, Arguments, ::testing::ValuesIn(argument_cases()), CaseName());

struct EnvironmentCase {
  const char* name;
  std::vector<std::string> env;
};

// Test listings show a case by its name rather than its bytes.
void PrintTo(const EnvironmentCase& c, std::ostream* os) { *os << c.name; }

class Environment : public ::testing::TestWithParam<EnvironmentCase> {};

TEST_P(Environment, DoesNotChangeTheGreeting) {
  Launch launch;
  launch.env = GetParam().env;
  EXPECT_TRUE(Greeted(run(launch)));
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, Environment,
    ::testing::Values(
        EnvironmentCase{"Empty", {}},
        EnvironmentCase{"MissingLocale", {"LANG=xx_YY.UTF-8", "LC_ALL=xx_YY.UTF-8"}},
        EnvironmentCase{"Utf8Locale", {"LC_ALL=C.UTF-8", "LANG=C.UTF-8", "LANGUAGE=de:fr"}},
        EnvironmentCase{"TurkishLocale", {"LC_ALL=tr_TR.UTF-8", "LC_CTYPE=tr_TR"}},
        EnvironmentCase{"PosixAndTerminal", {"POSIXLY_CORRECT=1", "TERM=dumb", "COLUMNS=1"}},
        EnvironmentCase{"OddEntries", {"=", "NOEQUALS", "EMPTY=", "\xff=\xfe"}},
        EnvironmentCase{"HugeValue", {"GREET=" + std::string(100000, 'y')}}),
    CaseName());

TEST(StandardInput, ClosedOrNullOrTerminalIsNotNeeded) {
  Pty pty = make_pty();
  const std::vector<std::pair<const char*, Stream>> inputs = {
      {"closed", Stream::closed()},
      {"/dev/null", Stream::null_device()},
      {"a terminal", Stream::given(pty.slave.get())},
  };
  for (const auto& [name, in] : inputs) {
    Launch launch;
    launch.in = in;
    EXPECT_TRUE(Greeted(run(launch))) << "standard input: " << name;
  }
}

TEST(StandardInput, PipeThatNeverDeliversDoesNotHoldTheProgram) {
  // The write end stays open in the test, so a read would block until the
  // timeout kills the child.
  const Pipe never = make_pipe();
  Launch launch;
  launch.in = Stream::given(never.read.get());
  launch.timeout = std::chrono::milliseconds(5000);
  EXPECT_TRUE(Greeted(run(launch)));
}

TEST(StandardInput, WaitingInputIsLeftUnread) {
  // Input already waiting for the program, on a pipe and on a terminal (in
  // canonical mode, so a whole line). Afterwards it must all still be there.
  const Pipe pipe = make_pipe();
  const Pty pty = make_pty();
  struct Source {
    const char* name;
    int feed;   // where the test writes the input
    int child;  // what the program gets as standard input, and where the input is read back
  };
  const std::string typed = "typed ahead\n";
  for (const Source& source : {Source{"pipe", pipe.write.get(), pipe.read.get()},
                               Source{"terminal", pty.master.get(), pty.slave.get()}}) {
    ASSERT_EQ(::write(source.feed, typed.data(), typed.size()), static_cast<ssize_t>(typed.size()));
    Launch launch;
    launch.in = Stream::given(source.child);
    EXPECT_TRUE(Greeted(run(launch))) << "standard input: " << source.name;
    ASSERT_EQ(::fcntl(source.child, F_SETFL, O_NONBLOCK), 0);
    std::string left(64, '\0');
    const ssize_t n = ::read(source.child, left.data(), left.size());
    left.resize(n > 0 ? static_cast<std::size_t>(n) : 0U);
    EXPECT_EQ(left, typed) << "standard input: " << source.name;
  }
}

}  // namespace
}  // namespace greet_test
