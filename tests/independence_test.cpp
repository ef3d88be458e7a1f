// SPDX-FileCopyrightText: 2026 the greet authors
//
// SPDX-License-Identifier: MIT

// A statically linked greet needs nothing of the machine it runs on: no file
// (not even a loader or a C library), no spare descriptor, no loader
// variable, and little memory; where memory runs out it says so and exits,
// and never dies by a signal. GREET_STATIC_LINK says whether greet was
// linked so (see cmake/Link.cmake); a greet that shares a library needs the
// machine's loader, and these tests are skipped for it.
#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "child_process.hpp"
#include "platform.hpp"

namespace greet_test {
namespace {

// Skips the test where greet is not linked with all of its runtimes.
#define GREET_REQUIRE_STATIC_LINK()                                                          \
  if (!GREET_STATIC_LINK)                                                                    \
  GTEST_SKIP() << "greet is linked as " << GREET_LINK_KIND                                   \
               << ", sharing libraries with the machine: it needs the machine's loader and " \
                  "C library"

TEST(Independence, GreetsWithNoOtherFileReachable) {
  GREET_REQUIRE_STATIC_LINK();
  GREET_REQUIRE(Feature::EmptyRoot);
  Launch launch;
  launch.empty_root = true;
  EXPECT_TRUE(Greeted(run(launch)));
}

TEST(Independence, GreetsWithNoDescriptorToSpare) {
  // ulimit -n 3: standard input, output and error are all it may have.
  GREET_REQUIRE_STATIC_LINK();
  GREET_REQUIRE(Feature::ResourceLimits);
  GREET_REQUIRE(Feature::LimitsReachGreet);
  Launch launch;
  launch.limits = {{ResourceLimit::Kind::OpenFiles, 3}};
  EXPECT_TRUE(Greeted(run(launch)));
}

struct LoaderCase {
  const char* name;
  std::vector<std::string> env;
};

// Test listings show a case by its name.
void PrintTo(const LoaderCase& c, std::ostream* os) { *os << c.name; }

class LoaderVariables : public ::testing::TestWithParam<LoaderCase> {};

// A dynamic loader would act on these (load a library, or write what it
// does to standard error); a static PIE has no loader to act.
TEST_P(LoaderVariables, ChangeNothing) {
  GREET_REQUIRE_STATIC_LINK();
  GREET_REQUIRE(Feature::LoaderVariablesReachGreet);
  Launch launch;
  launch.env = GetParam().env;
  EXPECT_TRUE(Greeted(run(launch)));
}

INSTANTIATE_TEST_SUITE_P(
    Variables, LoaderVariables,
    ::testing::Values(
        LoaderCase{"PreloadOfAMissingLibrary", {"LD_PRELOAD=/nonexistent/libgreet-missing.so"}},
        LoaderCase{"DebugAll", {"LD_DEBUG=all"}}, LoaderCase{"DebugHelp", {"LD_DEBUG=help"}},
        LoaderCase{"LibraryPathOfMissingDirectories",
                   {"LD_LIBRARY_PATH=/nonexistent/lib:/nonexistent/usr/lib"}},
        LoaderCase{"AllAtOnce",
                   {"LD_PRELOAD=/nonexistent/libgreet-missing.so", "LD_DEBUG=all",
                    "LD_LIBRARY_PATH=/nonexistent/lib", "LD_BIND_NOW=1", "LD_SHOW_AUXV=1"}}),
    CaseName());

struct DataLimitCase {
  const char* name;
  std::uint64_t kib;
  // Why glibc's static start-up cannot meet this limit, or none if it can.
  const char* glibc_cannot;
};

// Test listings show a case by its name.
void PrintTo(const DataLimitCase& c, std::ostream* os) { *os << c.name; }

class DataLimit : public ::testing::TestWithParam<DataLimitCase> {};

// prlimit --data: greet greets, or says that it could not and exits with a
// failure status; it is never ended by a signal.
TEST_P(DataLimit, GreetsOrFailsWithAMessage) {
  GREET_REQUIRE_STATIC_LINK();
  GREET_REQUIRE(Feature::ResourceLimits);
  GREET_REQUIRE(Feature::LimitsReachGreet);
  if (std::string(GREET_C_LIBRARY) == "glibc" && GetParam().glibc_cannot != nullptr) {
    GTEST_SKIP() << GetParam().glibc_cannot;
  }
  Launch launch;
  launch.limits = {{ResourceLimit::Kind::DataSize, GetParam().kib * 1024}};
  const Outcome outcome = run(launch);
  ASSERT_EQ(outcome.end, Outcome::End::Exited) << describe_end(outcome);
  if (outcome.code == 0) {
    EXPECT_TRUE(Greeted(outcome));
  } else {
    EXPECT_NE(outcome.err, "") << "greet failed under the limit without a word: "
                               << describe_end(outcome);
    EXPECT_EQ(outcome.out, "");
  }
}

// glibc's static start-up (_dl_init_paths, then _dl_signal_error and
// fatal_error) cannot report that memory ran out, and dies by SIGSEGV.
constexpr const char* kGlibcStartupDies =
    "glibc's static start-up dies by SIGSEGV under this data limit before main: "
    "_dl_init_paths cannot allocate, and its error path cannot report it";

INSTANTIATE_TEST_SUITE_P(Limits, DataLimit,
                         ::testing::Values(DataLimitCase{"Kib64", 64, kGlibcStartupDies},
                                           DataLimitCase{"Kib128", 128, kGlibcStartupDies},
                                           DataLimitCase{"Kib256", 256, nullptr}),
                         CaseName());

}  // namespace
}  // namespace greet_test
