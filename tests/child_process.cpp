#include "child_process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <thread>
#include <utility>

// POSIX declares it in no header; glibc does, hence the NOLINT.
extern char** environ;  // NOLINT(readability-redundant-declaration)

namespace greet_test {
namespace {

using Clock = std::chrono::steady_clock;

[[noreturn]] void fail_system(const std::string& what) {
  throw std::runtime_error(what + ": " + std::strerror(errno));
}

// Milliseconds left until the deadline, as poll(2) takes them.
int remaining_ms(Clock::time_point deadline) {
  const auto left =
      std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left <= 0 ? 0 : static_cast<int>(left);
}

// A NULL-terminated array of C strings over a vector that outlives it.
std::vector<char*> c_strings(const std::vector<std::string>& strings) {
  std::vector<char*> result;
  result.reserve(strings.size() + 1);
  for (const std::string& s : strings) {
    // execve takes non-const pointers but does not write through them.
    result.push_back(const_cast<char*>(s.c_str()));
  }
  result.push_back(nullptr);
  return result;
}

// Reads whatever is available on each still-open descriptor into its string,
// until every one has reached end of file or the deadline has passed.
// Returns false when the deadline passed first.
bool collect(std::vector<std::pair<int, std::string*>> sources, Clock::time_point deadline) {
  std::array<char, 65536> buffer{};
  while (!sources.empty()) {
    std::vector<pollfd> fds;
    fds.reserve(sources.size());
    for (const auto& source : sources) {
      fds.push_back({source.first, POLLIN, 0});
    }
    const int ready = ::poll(fds.data(), fds.size(), remaining_ms(deadline));
    if (ready < 0) {
      if (errno == EINTR) continue;
      fail_system("poll");
    }
    if (ready == 0) return false;
    for (std::size_t i = fds.size(); i-- > 0;) {
      if (fds[i].revents == 0) continue;
      const ssize_t n = ::read(fds[i].fd, buffer.data(), buffer.size());
      if (n > 0) {
        sources[i].second->append(buffer.data(), static_cast<std::size_t>(n));
      } else if (n == 0 || errno != EINTR) {
        // End of file; on a pseudo-terminal's master, EIO means the slave
        // side has been closed and everything written to it has been read.
        sources.erase(sources.begin() + static_cast<std::ptrdiff_t>(i));
      }
    }
  }
  return true;
}

// Waits for the child until the deadline; kills it if it is still running.
// Returns false when it had to be killed.
bool reap(pid_t pid, Clock::time_point deadline, int& status) {
  for (;;) {
    const pid_t done = ::waitpid(pid, &status, WNOHANG);
    if (done == pid) return true;
    if (done < 0 && errno != EINTR) fail_system("waitpid");
    if (Clock::now() >= deadline) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ::kill(pid, SIGKILL);
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return false;
}

// In the child, between fork and exec: puts `stream` in place as descriptor
// `target`. Only async-signal-safe calls are made here.
bool place(const Stream& stream, int capture_end, int null_device, int target) {
  switch (stream.kind) {
    case Stream::Kind::Capture:
      return ::dup2(capture_end, target) == target;
    case Stream::Kind::Given:
      return ::dup2(stream.fd, target) == target;
    case Stream::Kind::NullDevice:
      return ::dup2(null_device, target) == target;
    case Stream::Kind::Closed:
      return ::close(target) == 0 || errno == EBADF;
  }
  return false;
}

}  // namespace

const char* greet_path() { return GREET_PATH; }

Fd& Fd::operator=(Fd&& other) noexcept {
  if (this != &other) {
    reset();
    fd_ = other.release();
  }
  return *this;
}

Fd::~Fd() { reset(); }

int Fd::release() { return std::exchange(fd_, -1); }

void Fd::reset() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

Pipe make_pipe() {
  std::array<int, 2> ends{};
  if (::pipe2(ends.data(), O_CLOEXEC) != 0) fail_system("pipe2");
  return {Fd(ends[0]), Fd(ends[1])};
}

Pty make_pty() {
  Fd master(::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC));
  if (master.get() < 0) fail_system("posix_openpt");
  if (::grantpt(master.get()) != 0) fail_system("grantpt");
  if (::unlockpt(master.get()) != 0) fail_system("unlockpt");
  const char* name = ::ptsname(master.get());
  if (name == nullptr) fail_system("ptsname");
  Fd slave = open_path(name, O_RDWR | O_NOCTTY);
  return {std::move(master), std::move(slave)};
}

Fd open_path(const std::string& path, int flags) {
  Fd fd(::open(path.c_str(), flags | O_CLOEXEC, 0600));
  if (fd.get() < 0) fail_system("open " + path);
  return fd;
}

TempFile::TempFile() {
  const char* dir = std::getenv("TMPDIR");
  std::string pattern =
      std::string(dir != nullptr && *dir != '\0' ? dir : "/tmp") + "/greet-test-XXXXXX";
  const int fd = ::mkostemp(pattern.data(), O_CLOEXEC);
  if (fd < 0) fail_system("mkostemp " + pattern);
  ::close(fd);
  path_ = pattern;
}

TempFile::~TempFile() { ::unlink(path_.c_str()); }

std::string TempFile::contents() const {
  const Fd fd = open_path(path_, O_RDONLY);
  return drain(fd.get(), std::chrono::milliseconds(1000));
}

std::string drain(int fd, std::chrono::milliseconds timeout) {
  std::string data;
  collect({{fd, &data}}, Clock::now() + timeout);
  return data;
}

Outcome run(const Launch& launch) {
  if (launch.in.kind == Stream::Kind::Capture) {
    throw std::invalid_argument("standard input cannot be captured");
  }
  // Everything the child needs is prepared before fork, so that the child
  // itself only rearranges descriptors and calls execve.
  std::vector<std::string> env_strings;
  std::vector<char*> envp;
  char** child_env = environ;
  if (launch.env) {
    env_strings = *launch.env;
    envp = c_strings(env_strings);
    child_env = envp.data();
  }
  std::vector<char*> argv = c_strings(launch.argv);
  const Fd null_device = open_path("/dev/null", O_RDWR);
  Pipe out = make_pipe();
  Pipe err = make_pipe();
  Pipe exec_error = make_pipe();  // carries errno if execve fails

  const pid_t pid = ::fork();
  if (pid < 0) fail_system("fork");
  if (pid == 0) {
    struct sigaction action {};
    action.sa_handler = launch.ignore_sigpipe ? SIG_IGN : SIG_DFL;
    ::sigemptyset(&action.sa_mask);
    ::sigaction(SIGPIPE, &action, nullptr);
    sigset_t none;
    ::sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    if (place(launch.in, -1, null_device.get(), STDIN_FILENO) &&
        place(launch.out, out.write.get(), null_device.get(), STDOUT_FILENO) &&
        place(launch.err, err.write.get(), null_device.get(), STDERR_FILENO)) {
      ::execve(greet_path(), argv.data(), child_env);
    }
    const int error = errno;
    // Nothing useful can be done if this write fails: the parent then sees
    // exit status 127 without a reason.
    [[maybe_unused]] const ssize_t ignored = ::write(exec_error.write.get(), &error, sizeof error);
    ::_exit(127);
  }

  // The parent keeps only the read ends, so that end of file on them means
  // the child (and anything it passed them to) has closed them.
  out.write.reset();
  err.write.reset();
  exec_error.write.reset();

  const Clock::time_point deadline = Clock::now() + launch.timeout;
  Outcome outcome;
  std::vector<std::pair<int, std::string*>> sources;
  if (launch.out.kind == Stream::Kind::Capture) sources.emplace_back(out.read.get(), &outcome.out);
  if (launch.err.kind == Stream::Kind::Capture) sources.emplace_back(err.read.get(), &outcome.err);
  const bool collected = collect(sources, deadline);
  outcome.timed_out = !reap(pid, deadline, outcome.wait_status) || !collected;

  int exec_errno = 0;
  if (::read(exec_error.read.get(), &exec_errno, sizeof exec_errno) ==
      static_cast<ssize_t>(sizeof exec_errno)) {
    throw std::runtime_error(std::string("cannot start ") + greet_path() + ": " +
                             std::strerror(exec_errno));
  }
  return outcome;
}

std::string describe_end(const Outcome& outcome) {
  std::string text;
  if (outcome.timed_out) {
    text = "timed out and was killed";
  } else if (WIFEXITED(outcome.wait_status)) {
    text = "exited with status " + std::to_string(WEXITSTATUS(outcome.wait_status));
  } else if (WIFSIGNALED(outcome.wait_status)) {
    const int signal_number = WTERMSIG(outcome.wait_status);
    text = "was killed by signal " + std::to_string(signal_number) + " (" +
           ::strsignal(signal_number) + ")";
  } else {
    text = "ended with wait status " + std::to_string(outcome.wait_status);
  }
  return text + "; stdout " + ::testing::PrintToString(outcome.out) + ", stderr " +
         ::testing::PrintToString(outcome.err);
}

::testing::AssertionResult ExitedWith(const Outcome& outcome, int status) {
  if (!outcome.timed_out && WIFEXITED(outcome.wait_status) &&
      WEXITSTATUS(outcome.wait_status) == status) {
    return ::testing::AssertionSuccess();
  }
  return ::testing::AssertionFailure()
         << "expected exit status " << status << ", but greet " << describe_end(outcome);
}

::testing::AssertionResult KilledBy(const Outcome& outcome, int signal_number) {
  if (!outcome.timed_out && WIFSIGNALED(outcome.wait_status) &&
      WTERMSIG(outcome.wait_status) == signal_number) {
    return ::testing::AssertionSuccess();
  }
  return ::testing::AssertionFailure()
         << "expected death by signal " << signal_number << ", but greet " << describe_end(outcome);
}

::testing::AssertionResult Greeted(const Outcome& outcome) {
  if (outcome.out == "Hello" && outcome.err.empty()) return ExitedWith(outcome, 0);
  return ::testing::AssertionFailure()
         << "expected exactly \"Hello\" on stdout and nothing on stderr, but greet "
         << describe_end(outcome);
}

}  // namespace greet_test
