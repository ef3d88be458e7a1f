// SPDX-FileCopyrightText: 2026 the greet authors
//
// SPDX-License-Identifier: MIT

// The parts of the test harness that are the same on every platform: the
// owned handle's moves and the checks on an outcome.
#include "child_process.hpp"

#include <string>
#include <utility>

namespace greet_test {

Handle& Handle::operator=(Handle&& other) noexcept {
  // Moving a handle onto itself must change nothing; without this test, reset() would give up the
  // very handle about to be taken.
  if (this != &other) {
    reset();
    // release() leaves `other` at kNone, so one object alone still owns the handle and the two
    // destructors cannot both close it.
    native_ = other.release();
  }
  return *this;
}

Handle::~Handle() { reset(); }

Handle::Native Handle::release() { return std::exchange(native_, kNone); }

// The text has no subject, as callers put "greet" before it: "exited with status 1; stdout 0 bytes
// "", stderr 1 byte "x"".
std::string describe_end(const Outcome& outcome) {
  std::string text;
  switch (outcome.end) {
    case Outcome::End::TimedOut:
      text = "timed out and was killed";
      break;
    case Outcome::End::Exited:
      text = "exited with status " + std::to_string(outcome.code);
      break;
    case Outcome::End::Signaled:
      text = "was killed by signal " + std::to_string(outcome.code);
      break;
  }
  return text + "; stdout " + shown(outcome.out) + ", stderr " + shown(outcome.err);
}

std::string shown(const std::string& bytes) {
  std::string text = std::to_string(bytes.size()) + (bytes.size() == 1 ? " byte " : " bytes ");
  // Output of exactly 2048 bytes is still shown whole; at 2049 the size reads 2049 but the last
  // byte gives way to "...".
  if (bytes.size() <= kShownBytes) return text + ::testing::PrintToString(bytes);
  // Cut before escaping, so the printed text can be longer than kShownBytes.
  return text + "beginning " + ::testing::PrintToString(bytes.substr(0, kShownBytes)) + "...";
}

::testing::AssertionResult SameBytes(const std::string& actual, const std::string& expected) {
  if (actual == expected) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure()
         << "expected " << shown(expected) << ", got " << shown(actual);
}

::testing::AssertionResult ExitedWith(const Outcome& outcome, int status) {
  // `code` holds a status or a signal number, so `end` must match too: death by signal 9 is not
  // exit status 9.
  if (outcome.end == Outcome::End::Exited && outcome.code == status) {
    return ::testing::AssertionSuccess();
  }
  return ::testing::AssertionFailure()
         << "expected exit status " << status << ", but greet " << describe_end(outcome);
}

::testing::AssertionResult KilledBy(const Outcome& outcome, int signal_number) {
  if (outcome.end == Outcome::End::Signaled && outcome.code == signal_number) {
    return ::testing::AssertionSuccess();
  }
  return ::testing::AssertionFailure()
         << "expected death by signal " << signal_number << ", but greet " << describe_end(outcome);
}

::testing::AssertionResult Greeted(const Outcome& outcome) {
  // With the output right, ExitedWith() judges the end, so a wrong status or a timeout gets its
  // own message.
  if (outcome.out == "Hello" && outcome.err.empty()) return ExitedWith(outcome, 0);
  return ::testing::AssertionFailure()
         << "expected exactly \"Hello\" on stdout and nothing on stderr, but greet "
         << describe_end(outcome);
}

}  // namespace greet_test
