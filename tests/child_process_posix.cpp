// SPDX-FileCopyrightText: 2026 the greet authors
//
// SPDX-License-Identifier: MIT

// The test harness on POSIX systems: fork and execve, with the standard
// streams put in place with dup2, and greet started through the build's
// emulator (qemu-user, say) when the target is not the host.
#include <fcntl.h>
#include <poll.h>
#include <sys/ptrace.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <stdexcept>
#include <thread>
#include <utility>

#include "child_process.hpp"
#include "platform.hpp"

// POSIX declares it in no header; glibc does, hence the NOLINT.
extern char** environ;  // NOLINT(readability-redundant-declaration)

namespace greet_test {
namespace {

using Clock = std::chrono::steady_clock;

// The command that runs a program of the target on this machine, none when
// the target is the host, and the emulator's option that sets the argv[0]
// the program sees (empty for none). Both come from the build
// (CMAKE_CROSSCOMPILING_EMULATOR).
const std::vector<std::string>& emulator() {
  static const std::vector<std::string> command{GREET_EMULATOR};
  return command;
}
constexpr const char* kEmulatorArgv0Option = GREET_EMULATOR_ARGV0_OPTION;

[[noreturn]] void fail_system(const std::string& what) {
  throw std::runtime_error(what + ": " + std::strerror(errno));
}

int fd_of(const Handle& handle) { return static_cast<int>(handle.get()); }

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

// The argument vector execve hands on: the caller's, or the emulator's,
// told to run `program` with the caller's argv[0] (and, when library_root is
// not empty, to take that directory as its library root: qemu's last -L is
// the one it uses).
std::vector<std::string> command_line(const std::string& program,
                                      const std::vector<std::string>& argv,
                                      const std::string& library_root = "") {
  if (emulator().empty()) return argv;
  std::vector<std::string> command = emulator();
  if (!library_root.empty()) command.insert(command.end(), {"-L", library_root});
  command.insert(command.end(), {kEmulatorArgv0Option, argv.at(0), program});
  command.insert(command.end(), argv.begin() + 1, argv.end());
  return command;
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

// The program execve starts: the program itself, or the emulator that runs
// it.
const char* program_to_start(const std::string& program) {
  return emulator().empty() ? program.c_str() : emulator().front().c_str();
}

// A directory for Launch::empty_root, removed again with what it holds:
// empty under an emulator, or holding only a copy of greet, as /greet once
// the child has chrooted into it.
class EmptyRoot {
 public:
  EmptyRoot() {
    if (const std::optional<std::string> reason = missing(Feature::EmptyRoot)) {
      throw std::logic_error(*reason);
    }
    const char* dir = std::getenv("TMPDIR");
    path_ = std::string(dir != nullptr && *dir != '\0' ? dir : "/tmp") + "/greet-root-XXXXXX";
    if (::mkdtemp(path_.data()) == nullptr) fail_system("mkdtemp " + path_);
    if (!emulator().empty()) return;
    program_ = path_ + "/greet";
    std::ifstream from(greet_path(), std::ios::binary);
    std::ofstream to(program_, std::ios::binary);
    to << from.rdbuf();
    to.close();
    if (!from || !to || ::chmod(program_.c_str(), 0755) != 0) fail_system("copy greet to " + path_);
  }
  EmptyRoot(const EmptyRoot&) = delete;
  EmptyRoot& operator=(const EmptyRoot&) = delete;
  EmptyRoot(EmptyRoot&&) = delete;
  EmptyRoot& operator=(EmptyRoot&&) = delete;
  ~EmptyRoot() {
    if (!program_.empty()) ::unlink(program_.c_str());
    ::rmdir(path_.c_str());
  }
  // The directory the child chroots into, or null under an emulator.
  [[nodiscard]] const char* chroot_dir() const {
    return program_.empty() ? nullptr : path_.c_str();
  }
  // The library root to hand the emulator, or empty natively.
  [[nodiscard]] std::string library_root() const { return program_.empty() ? path_ : ""; }
  // The program execve starts: greet, as the chrooted child sees it, or the
  // emulator.
  [[nodiscard]] const char* program() const {
    return program_.empty() ? program_to_start(greet_path()) : "/greet";
  }

 private:
  std::string path_;
  std::string program_;
};

// In the child: chroots into `root` (unless it is null) and applies the
// launch's resource limits. Only async-signal-safe calls are made here.
bool confine(const char* root, const std::vector<ResourceLimit>& limits) {
  if (root != nullptr && (::chroot(root) != 0 || ::chdir("/") != 0)) return false;
  for (const ResourceLimit& limit : limits) {
    const rlimit value{static_cast<rlim_t>(limit.value), static_cast<rlim_t>(limit.value)};
    int resource = RLIMIT_NOFILE;
    if (limit.kind == ResourceLimit::Kind::DataSize) resource = RLIMIT_DATA;
    if (limit.kind == ResourceLimit::Kind::AddressSpace) resource = RLIMIT_AS;
    if (::setrlimit(resource, &value) != 0) return false;
  }
  return true;
}

// In the child, between fork and exec: puts `stream` in place as descriptor
// `target`. Only async-signal-safe calls are made here.
bool place(const Stream& stream, int capture_end, int null_device, int target) {
  switch (stream.kind) {
    case Stream::Kind::Capture:
      return ::dup2(capture_end, target) == target;
    case Stream::Kind::Given:
      return ::dup2(static_cast<int>(stream.handle), target) == target;
    case Stream::Kind::NullDevice:
      return ::dup2(null_device, target) == target;
    case Stream::Kind::Closed:
      return ::close(target) == 0 || errno == EBADF;
  }
  return false;
}

// The memory map of a process, as /proc/PID/maps shows it.
std::string memory_map(pid_t pid) {
  std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
  std::string text;
  std::getline(maps, text, '\0');
  return text;
}

// Acts on a stop of a traced child and lets it go on: the first stop is the
// one the child made itself before its execve, where the events to stop at
// are set; the exec and exit events are noted in `outcome`; a signal on its
// way to the child is handed on, as it would reach it untraced.
void on_stop(pid_t pid, int status, bool& options_set, Outcome& outcome) {
  const int event = status >> 16;
  int signal_number = 0;
  if (!options_set) {
    const long options = PTRACE_O_TRACEEXEC | PTRACE_O_TRACEEXIT | PTRACE_O_EXITKILL;
    if (::ptrace(PTRACE_SETOPTIONS, pid, nullptr, options) != 0) {
      fail_system("ptrace PTRACE_SETOPTIONS");
    }
    options_set = true;
  } else if (event == PTRACE_EVENT_EXEC) {
    outcome.exec_reached = true;
  } else if (event == PTRACE_EVENT_EXIT) {
    outcome.maps_at_exit = memory_map(pid);
  } else if (event == 0) {
    signal_number = WSTOPSIG(status);
  }
  if (::ptrace(PTRACE_CONT, pid, nullptr, signal_number) != 0 && errno != ESRCH) {
    fail_system("ptrace PTRACE_CONT");
  }
}

// Follows a traced child (Launch::traced) from its stop before execve to its
// end, until the deadline; kills it if it is still running then. Notes in
// `outcome` whether its execve started the program and its memory map as it
// began to exit. Returns false when it had to be killed.
bool follow(pid_t pid, Clock::time_point deadline, Outcome& outcome, int& status) {
  bool options_set = false;
  while (Clock::now() < deadline) {
    const pid_t done = ::waitpid(pid, &status, WNOHANG);
    if (done < 0 && errno != EINTR) fail_system("waitpid");
    if (done != pid) {
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    } else if (WIFSTOPPED(status)) {
      on_stop(pid, status, options_set, outcome);
    } else {
      return true;
    }
  }
  ::kill(pid, SIGKILL);
  for (;;) {
    const pid_t done = ::waitpid(pid, &status, 0);
    if (done < 0 && errno != EINTR) break;
    if (done == pid && !WIFSTOPPED(status)) break;
    // A stop on the way out (the exit event) lets it go on to its end.
    if (done == pid) ::ptrace(PTRACE_CONT, pid, nullptr, 0);
  }
  return false;
}

// What the child is to become, all prepared before fork.
struct ChildPlan {
  const char* program;
  char** argv;
  char** env;
  const char* chroot_dir;  // or null
  int null_device;
  int out_end;  // the write ends of the capture pipes
  int err_end;
  int error_end;  // the write end that carries a failure back (ChildFailure)
};

// What the child writes back when it cannot start the program: the step that
// failed and its errno.
struct ChildFailure {
  enum Step : int { SetUp, Exec };
  int step;
  int error;
};

// In the child, between fork and exec: puts the streams in place, applies
// the limits, stops for the tracer if traced, and starts the program. Only
// async-signal-safe calls are made here.
[[noreturn]] void become(const Launch& launch, const ChildPlan& plan) {
  struct sigaction action {};
  action.sa_handler = launch.ignore_sigpipe ? SIG_IGN : SIG_DFL;
  ::sigemptyset(&action.sa_mask);
  ::sigaction(SIGPIPE, &action, nullptr);
  sigset_t none;
  ::sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
  ChildFailure failure{ChildFailure::SetUp, 0};
  if (place(launch.in, -1, plan.null_device, STDIN_FILENO) &&
      place(launch.out, plan.out_end, plan.null_device, STDOUT_FILENO) &&
      place(launch.err, plan.err_end, plan.null_device, STDERR_FILENO) &&
      confine(plan.chroot_dir, launch.limits) &&
      // A traced child stops before execve, so that the test can ask for
      // the events of the exec and the exit before either happens.
      (!launch.traced ||
       (::ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) == 0 && ::raise(SIGSTOP) == 0))) {
    failure.step = ChildFailure::Exec;
    ::execve(plan.program, plan.argv, plan.env);
  }
  failure.error = errno;
  // Nothing useful can be done if this write fails: the parent then sees
  // exit status 127 without a reason.
  [[maybe_unused]] const ssize_t ignored = ::write(plan.error_end, &failure, sizeof failure);
  ::_exit(127);
}

// How the child ended, from its wait status, or that it timed out.
void note_end(bool finished, int status, Outcome& outcome) {
  if (!finished) {
    outcome.end = Outcome::End::TimedOut;
  } else if (WIFSIGNALED(status)) {
    outcome.end = Outcome::End::Signaled;
    outcome.code = WTERMSIG(status);
  } else {
    outcome.end = Outcome::End::Exited;
    outcome.code = WEXITSTATUS(status);
  }
}

// What a WebAssembly module under WASI (preview1) lacks, where greet is
// one (GREET_WASI): the one place that says so. The runtime is Node's WASI,
// started through tests/wasi-run.mjs as the emulator.
std::optional<std::string> wasi_lacks(Feature feature) {
  switch (feature) {
    case Feature::Signals:
      return std::string(
          "WASI has no signals: the runtime (Node) ignores SIGPIPE, and a write to a pipe "
          "without a reader fails with EPIPE instead");
    case Feature::ResourceLimits:
    case Feature::LimitsReachGreet:
      return std::string(
          "WASI has no resource limits: a limit set on the runtime's process constrains the "
          "runtime, and the module's memory is the runtime's to bound");
    case Feature::Tracing:
      return std::string(
          "a WebAssembly module has no process or memory map of its own to trace: ptrace "
          "would trace the runtime (Node)");
    case Feature::EmptyRoot:
      return std::string(
          "the runtime (Node) needs its own files to start; the module itself is given no "
          "directory, so it reaches no file but its three streams anyway");
    case Feature::ClosedStream:
      return std::string(
          "Node opens /dev/null in place of a closed descriptor 0, 1 or 2 before the module "
          "starts, so the module never sees a closed standard stream");
    case Feature::LoaderVariablesReachGreet:
      return std::string(
          "the runtime (Node) is a dynamically linked program, whose loader acts on LD_* "
          "variables (LD_DEBUG writes to standard error); the module is given no environment");
    case Feature::Terminal:
    case Feature::EmptyArgumentVector:
    case Feature::FullDevice:
    case Feature::PacketSocket:
      break;
  }
  return std::nullopt;
}

}  // namespace

// Platform expectations (see platform.hpp).

std::optional<std::string> missing(Feature feature) {
  if (GREET_WASI) {
    if (std::optional<std::string> reason = wasi_lacks(feature)) return reason;
  }
  switch (feature) {
    case Feature::Terminal:
    case Feature::Signals:
    case Feature::ResourceLimits:
    case Feature::ClosedStream:
    case Feature::LoaderVariablesReachGreet:
      return std::nullopt;
    case Feature::LimitsReachGreet:
      if (emulator().empty()) return std::nullopt;
      return "greet runs under the emulator " + emulator().front() +
             ", whose own start-up the limit would constrain before greet's";
    case Feature::Tracing:
      if (emulator().empty()) return std::nullopt;
      return "the program runs under the emulator " + emulator().front() +
             ", which ptrace would trace in its place";
    case Feature::EmptyRoot:
      if (!emulator().empty() || ::geteuid() == 0) return std::nullopt;
      return std::string("greet is chrooted into an empty directory, and chroot(2) needs root");
    case Feature::EmptyArgumentVector:
      if (emulator().empty()) return std::nullopt;
      return "greet is started through the emulator " + emulator().front() +
             ", which always passes the program at least its own name";
    case Feature::FullDevice:
      if (::access("/dev/full", W_OK) == 0) return std::nullopt;
      return std::string("this system has no writable /dev/full");
    case Feature::PacketSocket: {
      // Only a kernel (or emulator) that does not know the socket type makes
      // this a missing feature; any other failure is the test's to report.
      std::array<int, 2> ends{};
      if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, ends.data()) == 0) {
        ::close(ends[0]);
        ::close(ends[1]);
        return std::nullopt;
      }
      if (errno == EAFNOSUPPORT || errno == EPROTONOSUPPORT || errno == ESOCKTNOSUPPORT ||
          errno == EOPNOTSUPP || errno == EINVAL) {
        return std::string("this system has no AF_UNIX SOCK_SEQPACKET sockets: ") +
               std::strerror(errno);
      }
      return std::nullopt;
    }
  }
  return std::string("unknown feature");
}

std::optional<std::string> cannot_pass(const std::vector<std::string>& argv) {
  if (argv.empty()) return missing(Feature::EmptyArgumentVector);
  return std::nullopt;
}

int write_errno(BrokenOutput output) {
  switch (output) {
    case BrokenOutput::FullDevice:
      return ENOSPC;
    case BrokenOutput::PipeWithoutReader:
      return EPIPE;
    case BrokenOutput::Closed:
    case BrokenOutput::ReadOnlyFile:
      break;
  }
  return EBADF;
}

const char* diagnostic_line_end() { return "\n"; }

int broken_pipe_signal() { return SIGPIPE; }

// The harness.

const char* greet_path() { return GREET_PATH; }

void Handle::reset() {
  if (native_ != kNone) ::close(static_cast<int>(native_));
  native_ = kNone;
}

Pipe make_pipe() {
  std::array<int, 2> ends{};
  if (::pipe2(ends.data(), O_CLOEXEC) != 0) fail_system("pipe2");
  return {Handle(ends[0]), Handle(ends[1])};
}

Pty make_pty() {
  Handle master(::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC));
  if (!master.valid()) fail_system("posix_openpt");
  if (::grantpt(fd_of(master)) != 0) fail_system("grantpt");
  if (::unlockpt(fd_of(master)) != 0) fail_system("unlockpt");
  const char* name = ::ptsname(fd_of(master));
  if (name == nullptr) fail_system("ptsname");
  Handle slave(::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC));
  if (!slave.valid()) fail_system(std::string("open ") + name);
  return {std::move(master), std::move(slave)};
}

PacketPair make_packet_pair() {
  std::array<int, 2> ends{};
  if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, ends.data()) != 0) {
    fail_system("socketpair AF_UNIX SOCK_SEQPACKET");
  }
  return {Handle(ends[0]), Handle(ends[1])};
}

std::vector<std::string> read_packets(const Handle& handle, std::chrono::milliseconds timeout) {
  const Clock::time_point deadline = Clock::now() + timeout;
  std::vector<std::string> packets;
  // Larger than any message the program writes; a longer one is reported
  // rather than cut short without a word.
  std::array<char, 65536> buffer{};
  for (;;) {
    pollfd fd{fd_of(handle), POLLIN, 0};
    const int ready = ::poll(&fd, 1, remaining_ms(deadline));
    if (ready < 0) {
      if (errno == EINTR) continue;
      fail_system("poll");
    }
    if (ready == 0) break;
    iovec vector{buffer.data(), buffer.size()};
    msghdr header{};
    header.msg_iov = &vector;
    header.msg_iovlen = 1;
    const ssize_t n = ::recvmsg(fd_of(handle), &header, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      fail_system("recvmsg");
    }
    // Every copy of the other end is closed. (An empty write would read the
    // same; the program under test has no reason to make one.)
    if (n == 0) break;
    if ((header.msg_flags & MSG_TRUNC) != 0) {
      throw std::runtime_error("a message longer than " + std::to_string(buffer.size()) +
                               " bytes arrived");
    }
    packets.emplace_back(buffer.data(), static_cast<std::size_t>(n));
  }
  return packets;
}

Handle open_path(const std::string& path, Access access) {
  int flags = O_RDONLY;
  if (access == Access::Write) flags = O_WRONLY | O_TRUNC;
  if (access == Access::Append) flags = O_WRONLY | O_APPEND;
  Handle handle(::open(path.c_str(), flags | O_CLOEXEC));
  if (!handle.valid()) fail_system("open " + path);
  return handle;
}

Handle open_full_device() { return open_path("/dev/full", Access::Write); }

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
  const Handle handle = open_path(path_, Access::Read);
  return drain(handle, std::chrono::milliseconds(1000));
}

std::string drain(const Handle& handle, std::chrono::milliseconds timeout) {
  std::string data;
  collect({{fd_of(handle), &data}}, Clock::now() + timeout);
  return data;
}

void write_all(const Handle& handle, const std::string& data) {
  std::size_t done = 0;
  while (done < data.size()) {
    const ssize_t n = ::write(fd_of(handle), data.data() + done, data.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) fail_system("write");
    done += static_cast<std::size_t>(n);
  }
}

std::string read_waiting(const Handle& handle) {
  const int flags = ::fcntl(fd_of(handle), F_GETFL);
  if (flags < 0 || ::fcntl(fd_of(handle), F_SETFL, flags | O_NONBLOCK) != 0) fail_system("fcntl");
  std::string data;
  std::array<char, 4096> buffer{};
  for (;;) {
    const ssize_t n = ::read(fd_of(handle), buffer.data(), buffer.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    data.append(buffer.data(), static_cast<std::size_t>(n));
  }
  ::fcntl(fd_of(handle), F_SETFL, flags);
  return data;
}

Outcome run(const Launch& launch) {
  if (launch.in.kind == Stream::Kind::Capture) {
    throw std::invalid_argument("standard input cannot be captured");
  }
  if (const std::optional<std::string> reason = cannot_pass(launch.argv)) {
    throw std::invalid_argument("cannot start greet with this argument vector: " + *reason);
  }
  if (launch.traced) {
    if (const std::optional<std::string> reason = missing(Feature::Tracing)) {
      throw std::logic_error(*reason);
    }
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
  std::optional<EmptyRoot> root;
  if (launch.empty_root) root.emplace();
  const std::vector<std::string> command =
      command_line(launch.program, launch.argv, root ? root->library_root() : "");
  std::vector<char*> argv = c_strings(command);
  const char* program = root ? root->program() : program_to_start(launch.program);
  const char* chroot_dir = root ? root->chroot_dir() : nullptr;
  const Handle null_device(::open("/dev/null", O_RDWR | O_CLOEXEC));
  if (!null_device.valid()) fail_system("open /dev/null");
  Pipe out = make_pipe();
  Pipe err = make_pipe();
  Pipe child_error = make_pipe();

  const pid_t pid = ::fork();
  if (pid < 0) fail_system("fork");
  if (pid == 0) {
    become(launch, {program, argv.data(), child_env, chroot_dir, fd_of(null_device),
                    fd_of(out.write), fd_of(err.write), fd_of(child_error.write)});
  }

  // The parent keeps only the read ends, so that end of file on them means
  // the child (and anything it passed them to) has closed them.
  out.write.reset();
  err.write.reset();
  child_error.write.reset();

  const Clock::time_point deadline = Clock::now() + launch.timeout;
  Outcome outcome;
  std::vector<std::pair<int, std::string*>> sources;
  if (launch.out.kind == Stream::Kind::Capture) sources.emplace_back(fd_of(out.read), &outcome.out);
  if (launch.err.kind == Stream::Kind::Capture) sources.emplace_back(fd_of(err.read), &outcome.err);
  int status = 0;
  bool collected = false;
  bool reaped = false;
  if (launch.traced) {
    // The tracer must be this thread, and the child stops at every event
    // until it is told to go on; so the child is followed to its end first,
    // and what it wrote is read from the pipes after.
    reaped = follow(pid, deadline, outcome, status);
    collected = collect(sources, deadline);
  } else {
    collected = collect(sources, deadline);
    reaped = reap(pid, deadline, status);
  }
  note_end(reaped && collected, status, outcome);

  ChildFailure failure{};
  if (::read(fd_of(child_error.read), &failure, sizeof failure) ==
      static_cast<ssize_t>(sizeof failure)) {
    // A traced child whose execve failed was refused by the kernel, which
    // is what exec_reached reports; any other failure is the harness's.
    const bool exec = failure.step == ChildFailure::Exec;
    if (exec && launch.traced) return outcome;
    throw std::runtime_error(std::string(exec ? "cannot start " : "cannot set up ") + program +
                             ": " + std::strerror(failure.error));
  }
  return outcome;
}

}  // namespace greet_test
