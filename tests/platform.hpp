// SPDX-FileCopyrightText: 2026 the greet authors
//
// SPDX-License-Identifier: MIT

// What the tests expect differs between platforms in only these ways. Each
// backend (child_process_posix.cpp, child_process_windows.cpp) answers them
// for the platform it runs on (the POSIX one also for wasm32-wasi, whose
// module it starts under a WASI runtime); the test tables themselves are
// shared.
#ifndef GREET_TESTS_PLATFORM_HPP
#define GREET_TESTS_PLATFORM_HPP

#include <optional>
#include <string>
#include <vector>

namespace greet_test {

// Things a test may need that not every platform (or emulator) has.
enum class Feature {
  Terminal,                   // a pseudo-terminal as a standard stream
  Signals,                    // a child ended by a signal, such as SIGPIPE
  EmptyArgumentVector,        // starting a program with argc == 0
  FullDevice,                 // a device on which every write fails with "no space"
  PacketSocket,               // a socket that delivers each write as one message
  ResourceLimits,             // a child started with resource limits (setrlimit)
  LimitsReachGreet,           // those limits constrain greet itself, not an emulator
  EmptyRoot,                  // greet started with no file of the machine reachable
  Tracing,                    // a child traced from its execve to its exit (Launch::traced)
  ClosedStream,               // a child started with one of its standard streams closed
  LoaderVariablesReachGreet,  // LD_* variables reach greet alone: nothing that
                              // starts it has a dynamic loader to act on them
};

// Why the feature does not exist here, or none if it does.
std::optional<std::string> missing(Feature feature);

// Why this argument vector cannot be handed to a child here (for instance,
// it is longer than the platform's command line), or none if it can.
std::optional<std::string> cannot_pass(const std::vector<std::string>& argv);

// Skips the current test, saying why, when the platform lacks `feature`.
#define GREET_REQUIRE(feature)                                                                \
  if (const std::optional<std::string> greet_missing_reason = ::greet_test::missing(feature)) \
  GTEST_SKIP() << *greet_missing_reason

// Kinds of standard output that the greeting cannot be written to.
enum class BrokenOutput { FullDevice, Closed, ReadOnlyFile, PipeWithoutReader };

// The errno the program's C runtime reports for a write to that output.
int write_errno(BrokenOutput output);

// The line end of the diagnostic: standard error is a text stream, and on
// Windows a text stream writes "\n" as "\r\n".
const char* diagnostic_line_end();

// The signal that ends a process writing to a pipe whose reader has gone,
// where Feature::Signals exists.
int broken_pipe_signal();

}  // namespace greet_test

#endif  // GREET_TESTS_PLATFORM_HPP
