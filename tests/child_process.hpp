// Runs the built greet program as a child process with chosen standard
// streams, arguments and environment, and collects what it did.
#ifndef GREET_TESTS_CHILD_PROCESS_HPP
#define GREET_TESTS_CHILD_PROCESS_HPP

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace greet_test {

// Path of the program under test, handed in by the build.
const char* greet_path();

// An owned file descriptor, closed when it goes out of scope.
class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  Fd(Fd&& other) noexcept : fd_(other.release()) {}
  Fd& operator=(Fd&& other) noexcept;
  ~Fd();

  [[nodiscard]] int get() const { return fd_; }
  int release();
  void reset();

 private:
  int fd_ = -1;
};

// Both ends of a pipe; each is close-on-exec, so a child only ever sees the
// end that is explicitly handed to it.
struct Pipe {
  Fd read;
  Fd write;
};
Pipe make_pipe();

// A pseudo-terminal: the child gets the slave side as a terminal, the test
// reads and writes the master side.
struct Pty {
  Fd master;
  Fd slave;
};
Pty make_pty();

// Opens a path close-on-exec; fails the test if it cannot.
Fd open_path(const std::string& path, int flags);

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

// Everything readable from a descriptor until end of file, a terminal's
// hang-up, or the deadline.
std::string drain(int fd, std::chrono::milliseconds timeout);

// What one of the child's standard streams is connected to.
struct Stream {
  enum class Kind { Capture, Closed, NullDevice, Given };
  Kind kind = Kind::Capture;
  int fd = -1;  // for Given: the test's descriptor, duplicated into place

  static Stream capture() { return {Kind::Capture, -1}; }
  static Stream closed() { return {Kind::Closed, -1}; }
  static Stream null_device() { return {Kind::NullDevice, -1}; }
  static Stream given(int descriptor) { return {Kind::Given, descriptor}; }
};

struct Launch {
  // The whole argument vector, argv[0] included; empty means no arguments at
  // all, not even a program name.
  std::vector<std::string> argv{greet_path()};
  // The environment; none means the test's own.
  std::optional<std::vector<std::string>> env;
  Stream in = Stream::null_device();
  Stream out = Stream::capture();  // Capture is not allowed for `in`
  Stream err = Stream::capture();
  bool ignore_sigpipe = false;
  std::chrono::milliseconds timeout{10000};
};

struct Outcome {
  std::string out;  // bytes on standard output, when it was captured
  std::string err;  // bytes on standard error, when it was captured
  int wait_status = 0;
  bool timed_out = false;  // the child was killed for running too long
};

// Names each instance of a table-driven test after its case's `name`.
struct CaseName {
  template <class Info>
  std::string operator()(const Info& info) const {
    return info.param.name;
  }
};

// Starts greet as described and waits for it, at most launch.timeout.
// A child that could not be started fails the test.
Outcome run(const Launch& launch);

// Describes how the child ended, for failure messages.
std::string describe_end(const Outcome& outcome);

// The child exited by itself with this status.
::testing::AssertionResult ExitedWith(const Outcome& outcome, int status);

// The child was ended by this signal.
::testing::AssertionResult KilledBy(const Outcome& outcome, int signal_number);

// Exactly "Hello" on standard output, nothing on standard error, status 0.
::testing::AssertionResult Greeted(const Outcome& outcome);

}  // namespace greet_test

#endif  // GREET_TESTS_CHILD_PROCESS_HPP
