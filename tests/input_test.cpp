// SPDX-FileCopyrightText: 2026 the greet authors
//
// SPDX-License-Identifier: MIT

// Nothing the caller hands the program changes what it does: not the
// arguments, not the environment, not standard input.
#include <cstddef>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "child_process.hpp"
#include "platform.hpp"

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
  if (const std::optional<std::string> reason = cannot_pass(GetParam().argv))
    GTEST_SKIP() << *reason;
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

// A GLIBC_TUNABLES of valid settings at least `bytes` long. The C library
// reads it before main, and its start-up must cope with any length. The
// settings are separated by ':' with none after the last: glibc 2.41 and
// later take a trailing ':' for an empty, invalid setting, ignore the whole
// value and say so on standard error, whatever the program.
std::string long_tunables(std::size_t bytes) {
  std::string value = "glibc.malloc.check=0";
  while (value.size() < bytes) value += ":glibc.malloc.check=0";
  return "GLIBC_TUNABLES=" + value;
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
        EnvironmentCase{"HugeValue", {"GREET=" + std::string(100000, 'y')}},
        EnvironmentCase{"TunablesJustOverAPage", {long_tunables(4097)}},
        EnvironmentCase{"TunablesOf100KB", {long_tunables(std::size_t{100} * 1024)}}),
    CaseName());

// What standard input is connected to; none of it is read.
struct InputCase {
  const char* name;
  enum class Kind { Closed, NullDevice, Terminal, SilentPipe } kind;
};

// Test listings show a case by its name.
void PrintTo(const InputCase& c, std::ostream* os) { *os << c.name; }

class StandardInput : public ::testing::TestWithParam<InputCase> {};

TEST_P(StandardInput, IsNotNeeded) {
  Launch launch;
  std::optional<Pty> pty;
  std::optional<Pipe> never;
  switch (GetParam().kind) {
    case InputCase::Kind::Closed:
      GREET_REQUIRE(Feature::ClosedStream);
      launch.in = Stream::closed();
      break;
    case InputCase::Kind::NullDevice:
      launch.in = Stream::null_device();
      break;
    case InputCase::Kind::Terminal:
      GREET_REQUIRE(Feature::Terminal);
      pty = make_pty();
      launch.in = Stream::given(pty->slave);
      break;
    case InputCase::Kind::SilentPipe:
      // The write end stays open in the test, so a read would block until
      // the timeout kills the child.
      never = make_pipe();
      launch.in = Stream::given(never->read);
      launch.timeout = std::chrono::milliseconds(5000);
      break;
  }
  EXPECT_TRUE(Greeted(run(launch)));
}

INSTANTIATE_TEST_SUITE_P(Kinds, StandardInput,
                         ::testing::Values(InputCase{"Closed", InputCase::Kind::Closed},
                                           InputCase{"NullDevice", InputCase::Kind::NullDevice},
                                           InputCase{"Terminal", InputCase::Kind::Terminal},
                                           InputCase{"PipeThatNeverDelivers",
                                                     InputCase::Kind::SilentPipe}),
                         CaseName());

// Input already waiting for the program, on a pipe or on a terminal (in
// canonical mode, so a whole line). Afterwards it must all still be there.
struct WaitingCase {
  const char* name;
  bool terminal;
};

// Test listings show a case by its name.
void PrintTo(const WaitingCase& c, std::ostream* os) { *os << c.name; }

class WaitingInput : public ::testing::TestWithParam<WaitingCase> {};

TEST_P(WaitingInput, IsLeftUnread) {
  std::optional<Pipe> pipe;
  std::optional<Pty> pty;
  const Handle* feed = nullptr;   // where the test writes the input
  const Handle* child = nullptr;  // the program's standard input, where the input is read back
  if (GetParam().terminal) {
    GREET_REQUIRE(Feature::Terminal);
    pty = make_pty();
    feed = &pty->master;
    child = &pty->slave;
  } else {
    pipe = make_pipe();
    feed = &pipe->write;
    child = &pipe->read;
  }
  const std::string typed = "typed ahead\n";
  write_all(*feed, typed);
  Launch launch;
  launch.in = Stream::given(*child);
  EXPECT_TRUE(Greeted(run(launch)));
  EXPECT_EQ(read_waiting(*child), typed);
}

INSTANTIATE_TEST_SUITE_P(Kinds, WaitingInput,
                         ::testing::Values(WaitingCase{"Pipe", false},
                                           WaitingCase{"Terminal", true}),
                         CaseName());

}  // namespace
}  // namespace greet_test
