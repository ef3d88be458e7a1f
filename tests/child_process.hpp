// SPDX-FileCopyrightText: 2026 the greet authors
//
// SPDX-License-Identifier: MIT

// Runs the built greet program as a child process with chosen standard
// streams, arguments and environment, and collects what it did.
//
// This interface is the same on every platform; child_process_posix.cpp and
// child_process_windows.cpp implement it, and platform.hpp says what differs.
#ifndef GREET_TESTS_CHILD_PROCESS_HPP
#define GREET_TESTS_CHILD_PROCESS_HPP

#include <gtest/gtest.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace greet_test {

// Path of the program under test, handed in by the build.
const char* greet_path();

// An owned operating-system handle, closed when it goes out of scope: a file
// descriptor on POSIX, a HANDLE on Windows. Both fit in an intptr_t, and -1
// is "none" on both (INVALID_HANDLE_VALUE on Windows).
class Handle {
 public:
  using Native = std::intptr_t;
  static constexpr Native kNone = -1;

  Handle() = default;
  explicit Handle(Native native) : native_(native) {}
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  Handle(Handle&& other) noexcept : native_(other.release()) {}
  Handle& operator=(Handle&& other) noexcept;
  ~Handle();

  [[nodiscard]] Native get() const { return native_; }
  [[nodiscard]] bool valid() const { return native_ != kNone; }
  Native release();
  void reset();

 private:
  Native native_ = kNone;
};

// Both ends of a pipe; neither is inherited, so a child only ever sees the
// end that is explicitly handed to it.
struct Pipe {
  Handle read;
  Handle write;
};
Pipe make_pipe();

// A pseudo-terminal: the child gets the slave side as a terminal, the test
// reads and writes the master side. Only where Feature::Terminal exists.
struct Pty {
  Handle master;
  Handle slave;
};
Pty make_pty();

// A connected pair of sockets that keep the boundary of every write: what
// one write(2) puts on one end comes out of the other as one message, so the
// test sees how many writes the child made (AF_UNIX SOCK_SEQPACKET). Neither
// end is inherited. Only where Feature::PacketSocket exists.
struct PacketPair {
  Handle test;   // the end the test reads
  Handle child;  // the end handed to the child
};
PacketPair make_packet_pair();

// The messages that arrive on the test's end of a packet pair, one string
// each, until every copy of the other end is closed or the deadline passes.
std::vector<std::string> read_packets(const Handle& handle, std::chrono::milliseconds timeout);

// How a file is opened.
enum class Access { Read, Write, Append };

// Opens an existing path, not inherited; fails the test if it cannot.
Handle open_path(const std::string& path, Access access);

// A device on which every write fails for lack of space (/dev/full). Only
// where Feature::FullDevice exists.
Handle open_full_device();

// A fresh, empty regular file that is removed again at the end of the test.
class TempFile {
 public:
  TempFile();
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;
  TempFile(TempFile&&) = delete;
  TempFile& operator=(TempFile&&) = delete;
  ~TempFile();

  [[nodiscard]] const std::string& path() const { return path_; }
  [[nodiscard]] std::string contents() const;

 private:
  std::string path_;
};

// Everything readable from a handle until end of file, a terminal's
// hang-up, or the deadline.
std::string drain(const Handle& handle, std::chrono::milliseconds timeout);

// Writes all of `data`; fails the test if it cannot.
void write_all(const Handle& handle, const std::string& data);

// Whatever is waiting to be read on a pipe or terminal, without waiting for
// more.
std::string read_waiting(const Handle& handle);

// What one of the child's standard streams is connected to.
struct Stream {
  enum class Kind { Capture, Closed, NullDevice, Given };
  Kind kind = Kind::Capture;
  Handle::Native handle = Handle::kNone;  // for Given: the test's handle, duplicated into place

  static Stream capture() { return {Kind::Capture, Handle::kNone}; }
  static Stream closed() { return {Kind::Closed, Handle::kNone}; }
  static Stream null_device() { return {Kind::NullDevice, Handle::kNone}; }
  static Stream given(const Handle& h) { return {Kind::Given, h.get()}; }
};

// A resource limit the child starts with (soft and hard), where
// Feature::ResourceLimits exists.
struct ResourceLimit {
  enum class Kind { OpenFiles, DataSize, AddressSpace };  // RLIMIT_NOFILE, RLIMIT_DATA, RLIMIT_AS
  Kind kind;
  std::uint64_t value;
};

struct Launch {
  // The program started: greet, or another program the tests built for the
  // target (started through the emulator as greet is).
  std::string program = greet_path();
  // The whole argument vector, argv[0] included; empty means no arguments at
  // all, not even a program name.
  std::vector<std::string> argv{greet_path()};
  // The environment; none means the test's own.
  std::optional<std::vector<std::string>> env;
  Stream in = Stream::null_device();
  Stream out = Stream::capture();  // Capture is not allowed for `in`
  Stream err = Stream::capture();
  bool ignore_sigpipe = false;  // where there are signals
  std::chrono::milliseconds timeout{10000};
  std::vector<ResourceLimit> limits;  // where Feature::ResourceLimits exists
  // Greet started where no file of the machine can be reached, where
  // Feature::EmptyRoot exists: natively, chrooted into a directory that holds
  // only a copy of greet; under an emulator, with an empty directory as the
  // emulator's library root.
  bool empty_root = false;
  // The child traced from its execve to its end, where Feature::Tracing
  // exists (ptrace: PTRACE_TRACEME, with PTRACE_O_TRACEEXEC and
  // PTRACE_O_TRACEEXIT, and PTRACE_O_EXITKILL so that it never outlives the
  // test), for Outcome::exec_reached and Outcome::maps_at_exit. Its output
  // is read once it has ended, so it must fit in a pipe (64 KiB on Linux).
  bool traced = false;
};

struct Outcome {
  enum class End { Exited, Signaled, TimedOut };

  std::string out;  // bytes on standard output, when it was captured
  std::string err;  // bytes on standard error, when it was captured
  End end = End::Exited;
  int code = 0;  // the exit status, or the number of the signal that ended it
  // For a traced launch: whether execve started the program at all. When it
  // did not, the kernel refused it (execve failed, or the kernel ended the
  // child while it loaded the program, before any of its code ran), and
  // `end` and `code` say how the child ended (status 127 for a failed
  // execve).
  bool exec_reached = false;
  // For a traced launch: the program's memory map as /proc/PID/maps showed
  // it when the program began to exit, after everything it ran; empty when
  // it never reached its exit (refused, or killed by a signal).
  std::string maps_at_exit;
};

// Names each instance of a table-driven test after its case's `name`.
struct CaseName {
  template <class Info>
  std::string operator()(const Info& info) const {
    return info.param.name;
  }
};

// Starts greet as described and waits for it, at most launch.timeout; a
// child still running then is killed. A child that could not be started
// fails the test.
Outcome run(const Launch& launch);

// Describes how the child ended, for failure messages.
std::string describe_end(const Outcome& outcome);

// How much of a child's output a failure message shows.
inline constexpr std::size_t kShownBytes = 2048;

// The bytes of a child's output for a failure message: their size, and at
// most the first kShownBytes of them, escaped.
std::string shown(const std::string& bytes);

// The bytes a child wrote (to a stream, a file, a terminal) are exactly
// `expected`; a failure shows both as shown() does, never a whole long output.
::testing::AssertionResult SameBytes(const std::string& actual, const std::string& expected);

// The child exited by itself with this status.
::testing::AssertionResult ExitedWith(const Outcome& outcome, int status);

// The child was ended by this signal.
::testing::AssertionResult KilledBy(const Outcome& outcome, int signal_number);

// Exactly "Hello" on standard output, nothing on standard error, status 0.
::testing::AssertionResult Greeted(const Outcome& outcome);

}  // namespace greet_test

#endif  // GREET_TESTS_CHILD_PROCESS_HPP
