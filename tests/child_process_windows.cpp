// SPDX-FileCopyrightText: 2026 the greet authors
//
// SPDX-License-Identifier: MIT

// The test harness on Windows: CreateProcessW with the standard handles
// inherited, an explicit environment block and a command line quoted the
// way the C runtime splits it again. Standard output and standard error are
// collected at the same time through overlapped named pipes, and a child
// that outlives its deadline is ended with TerminateProcess.
//
// Under Wine the build's Unix paths are turned into DOS paths with Wine's
// own conversion, and the host's /dev/full serves as the full device.
#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <mutex>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "child_process.hpp"
#include "platform.hpp"

namespace greet_test {
namespace {

using Clock = std::chrono::steady_clock;

// The longest command line CreateProcessW accepts, in UTF-16 code units
// with the terminating NUL.
constexpr std::size_t kCommandLineLimit = 32767;

[[noreturn]] void fail_windows(const std::string& what) {
  const DWORD error = ::GetLastError();
  throw std::runtime_error(what + ": Windows error " + std::to_string(error));
}

// A Handle keeps a HANDLE as its integer value.
HANDLE native(Handle::Native handle) {
  return reinterpret_cast<HANDLE>(handle);  // NOLINT(performance-no-int-to-ptr)
}
HANDLE native(const Handle& handle) { return native(handle.get()); }
Handle own(HANDLE handle) { return Handle(reinterpret_cast<Handle::Native>(handle)); }

// UTF-8 to UTF-16 and back; bytes that are not UTF-8 become U+FFFD, as the
// tests' odd arguments are about the program ignoring them, not their bytes.
std::wstring widen(const std::string& text) {
  if (text.empty()) return {};
  const int size = static_cast<int>(text.size());
  const int length = ::MultiByteToWideChar(CP_UTF8, 0, text.data(), size, nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(length), L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, text.data(), size, wide.data(), length);
  return wide;
}

std::string narrow(const std::wstring& wide) {
  if (wide.empty()) return {};
  const int size = static_cast<int>(wide.size());
  const int length =
      ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), size, nullptr, 0, nullptr, nullptr);
  std::string text(static_cast<std::size_t>(length), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), size, text.data(), length, nullptr, nullptr);
  return text;
}

// A function that Wine exports and Windows does not, or none.
template <class Function>
Function* wine_function(const wchar_t* module, const char* name) {
  const HMODULE handle = ::GetModuleHandleW(module);
  if (handle == nullptr) return nullptr;
  // Through void(*)(), the one function pointer type a cast may pass through.
  return reinterpret_cast<Function*>(reinterpret_cast<void (*)()>(::GetProcAddress(handle, name)));
}

bool under_wine() {
  static const bool wine = wine_function<const char*()>(L"ntdll.dll", "wine_get_version");
  return wine;
}

// The DOS path under which Wine shows a Unix path, or none if it shows none.
std::optional<std::string> wine_dos_path(const std::string& unix_path) {
  using Convert = WCHAR*(const char*);
  auto* convert = wine_function<Convert>(L"kernel32.dll", "wine_get_dos_file_name");
  if (convert == nullptr) return std::nullopt;
  WCHAR* dos = convert(unix_path.c_str());
  if (dos == nullptr) return std::nullopt;
  std::string path = narrow(dos);
  ::HeapFree(::GetProcessHeap(), 0, dos);
  return path;
}

// A path as Windows takes it: the build hands in Unix paths when greet is
// cross-built and run under Wine.
std::string windows_path(const std::string& path) {
  if (path.empty() || path.front() != '/') return path;
  if (const std::optional<std::string> dos = wine_dos_path(path)) return *dos;
  throw std::runtime_error("no Windows path for " + path);
}

// One argument as CommandLineToArgvW and the C runtime read it back: quoted
// if it is empty or holds white space or a quote; inside quotes, a run of
// backslashes is doubled before a quote (which is itself escaped) and at the
// end, and left alone elsewhere.
std::wstring quote(const std::wstring& argument) {
  if (!argument.empty() && argument.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
    return argument;
  }
  std::wstring quoted = L"\"";
  for (auto it = argument.begin();; ++it) {
    std::size_t backslashes = 0;
    while (it != argument.end() && *it == L'\\') {
      ++it;
      ++backslashes;
    }
    if (it == argument.end()) {
      quoted.append(backslashes * 2, L'\\');
      break;
    }
    if (*it == L'"') {
      quoted.append(backslashes * 2 + 1, L'\\');
    } else {
      quoted.append(backslashes, L'\\');
    }
    quoted.push_back(*it);
  }
  quoted.push_back(L'"');
  return quoted;
}

std::wstring command_line(const std::vector<std::string>& argv) {
  std::wstring line;
  for (const std::string& argument : argv) {
    if (!line.empty()) line.push_back(L' ');
    line += quote(widen(argument));
  }
  return line;
}

// "NAME=value" strings as a Unicode environment block: each entry ends with
// a NUL and the block with one more.
std::wstring environment_block(const std::vector<std::string>& entries) {
  std::wstring block;
  for (const std::string& entry : entries) {
    block += widen(entry);
    block.push_back(L'\0');
  }
  if (block.empty()) block.push_back(L'\0');
  block.push_back(L'\0');
  return block;
}

// A pipe for collecting one of the child's outputs: the test's end reads
// with overlapped I/O, so both outputs and the deadline are waited for at
// once; the child's end is an ordinary synchronous handle.
struct CapturePipe {
  Handle read;
  Handle write;
};

CapturePipe make_capture_pipe() {
  static std::atomic<unsigned> counter{0};
  const std::wstring name = L"\\\\.\\pipe\\greet-test-" + std::to_wstring(::GetCurrentProcessId()) +
                            L"-" + std::to_wstring(counter++);
  constexpr DWORD kBufferSize = 65536;
  Handle read = own(::CreateNamedPipeW(
      name.c_str(), PIPE_ACCESS_INBOUND | FILE_FLAG_OVERLAPPED | FILE_FLAG_FIRST_PIPE_INSTANCE,
      PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS, 1, kBufferSize,
      kBufferSize, 0, nullptr));
  if (!read.valid()) fail_windows("CreateNamedPipeW");
  Handle write = own(::CreateFileW(name.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                   FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!write.valid()) fail_windows("CreateFileW on a named pipe");
  return {std::move(read), std::move(write)};
}

// Overlapped reads from one capture pipe into a string.
struct Reader {
  HANDLE pipe = nullptr;
  std::string* sink = nullptr;
  Handle event;
  OVERLAPPED overlapped{};
  std::array<char, 65536> buffer{};
  bool pending = false;
  bool done = false;

  // Takes the result of the read that just completed, or that failed with
  // the error GetLastError() now gives.
  void finish(BOOL ok) {
    pending = false;
    DWORD count = 0;
    if (ok != FALSE && ::GetOverlappedResult(pipe, &overlapped, &count, FALSE) != FALSE) {
      sink->append(buffer.data(), count);
      return;
    }
    const DWORD error = ::GetLastError();
    if (error == ERROR_BROKEN_PIPE || error == ERROR_OPERATION_ABORTED) {
      done = true;  // the writer has closed its end
      return;
    }
    ::SetLastError(error);
    fail_windows("ReadFile on a pipe");
  }

  // Starts the next read, taking at once any that completed at once.
  void start() {
    while (!done && !pending) {
      overlapped = OVERLAPPED{};
      overlapped.hEvent = native(event);
      if (::ReadFile(pipe, buffer.data(), static_cast<DWORD>(buffer.size()), nullptr,
                     &overlapped) != FALSE) {
        finish(TRUE);
      } else if (::GetLastError() == ERROR_IO_PENDING) {
        pending = true;
      } else {
        finish(FALSE);
      }
    }
  }
};

DWORD remaining_ms(Clock::time_point deadline) {
  const auto left =
      std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left <= 0 ? 0 : static_cast<DWORD>(left);
}

// Reads every capture pipe until all are at end of file or the deadline
// has passed; returns false in the second case.
bool collect(std::vector<std::pair<HANDLE, std::string*>> sources, Clock::time_point deadline) {
  std::vector<Reader> readers(sources.size());
  for (std::size_t i = 0; i < sources.size(); ++i) {
    readers[i].pipe = sources[i].first;
    readers[i].sink = sources[i].second;
    readers[i].event = own(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
    if (readers[i].event.get() == 0) fail_windows("CreateEventW");
    readers[i].start();
  }
  for (;;) {
    std::vector<HANDLE> events;
    std::vector<Reader*> waiting;
    for (Reader& reader : readers) {
      if (reader.pending) {
        events.push_back(native(reader.event));
        waiting.push_back(&reader);
      }
    }
    if (events.empty()) return true;
    const DWORD result = ::WaitForMultipleObjects(static_cast<DWORD>(events.size()), events.data(),
                                                  FALSE, remaining_ms(deadline));
    if (result == WAIT_TIMEOUT) {
      for (Reader* reader : waiting) {
        // Cancel, then wait for the cancelled read, so that the buffer and
        // the OVERLAPPED it writes to are no longer in use.
        ::CancelIoEx(reader->pipe, &reader->overlapped);
        DWORD count = 0;
        ::GetOverlappedResult(reader->pipe, &reader->overlapped, &count, TRUE);
      }
      return false;
    }
    if (result >= WAIT_OBJECT_0 + events.size()) fail_windows("WaitForMultipleObjects");
    Reader& reader = *waiting[result - WAIT_OBJECT_0];
    DWORD count = 0;
    reader.finish(::GetOverlappedResult(reader.pipe, &reader.overlapped, &count, FALSE));
    reader.start();
  }
}

// Makes an inheritable copy of `source` for the child, or none for a closed
// stream. The copies exist only while the child is being created.
Handle inheritable(HANDLE source) {
  if (source == INVALID_HANDLE_VALUE) return {};
  HANDLE copy = nullptr;
  if (::DuplicateHandle(::GetCurrentProcess(), source, ::GetCurrentProcess(), &copy, 0, TRUE,
                        DUPLICATE_SAME_ACCESS) == FALSE) {
    fail_windows("DuplicateHandle");
  }
  return own(copy);
}

HANDLE for_child(const Stream& stream, const CapturePipe& capture, const Handle& null_device) {
  switch (stream.kind) {
    case Stream::Kind::Capture:
      return native(capture.write);
    case Stream::Kind::Given:
      return native(stream.handle);
    case Stream::Kind::NullDevice:
      return native(null_device);
    case Stream::Kind::Closed:
      break;
  }
  // The child gets no handle at all, as when its parent had none to give.
  return INVALID_HANDLE_VALUE;
}

}  // namespace

// Platform expectations (see platform.hpp).

std::optional<std::string> missing(Feature feature) {
  switch (feature) {
    case Feature::Terminal:
      return std::string(
          "Windows has no pseudo-terminal to hand a program as a standard stream "
          "and read back; its console is not a file");
    case Feature::Signals:
      return std::string(
          "Windows has no signals such as SIGPIPE: writing to a pipe whose reader "
          "has gone fails with an error instead");
    case Feature::EmptyArgumentVector:
      return std::string(
          "a Windows program gets one command line, and the C runtime always makes "
          "at least argv[0] from it");
    case Feature::FullDevice:
      if (under_wine() && wine_dos_path("/dev/full")) return std::nullopt;
      return std::string(
          "Windows has no device on which every write fails for lack of space; "
          "under Wine the host's /dev/full is used");
    case Feature::PacketSocket:
      return std::string(
          "Windows has no socket that keeps the boundary of every write to hand a "
          "program as a standard stream; its AF_UNIX sockets are byte streams");
    case Feature::ResourceLimits:
    case Feature::LimitsReachGreet:
      return std::string("Windows has no per-process resource limits such as setrlimit's");
    case Feature::EmptyRoot:
      return std::string("Windows has no chroot to start a program with no other file reachable");
    case Feature::Tracing:
      return std::string(
          "the Windows harness has no tracer: Windows has no ptrace, and its debugging "
          "interface is not used here");
    case Feature::ClosedStream:
    case Feature::LoaderVariablesReachGreet:
      return std::nullopt;
  }
  return std::string("unknown feature");
}

std::optional<std::string> cannot_pass(const std::vector<std::string>& argv) {
  if (argv.empty()) return missing(Feature::EmptyArgumentVector);
  if (command_line(argv).size() + 1 > kCommandLineLimit) {
    return "the command line is longer than the " + std::to_string(kCommandLineLimit) +
           " UTF-16 code units CreateProcessW takes";
  }
  return std::nullopt;
}

int write_errno(BrokenOutput output) {
  switch (output) {
    case BrokenOutput::FullDevice:
      return ENOSPC;
    case BrokenOutput::PipeWithoutReader:
      return EINVAL;
    case BrokenOutput::Closed:
    case BrokenOutput::ReadOnlyFile:
      break;
  }
  return EBADF;
}

const char* diagnostic_line_end() { return "\r\n"; }

int broken_pipe_signal() { return 0; }

// The harness.

const char* greet_path() {
  static const std::string path = windows_path(GREET_PATH);
  return path.c_str();
}

void Handle::reset() {
  if (native_ != kNone && native_ != 0) ::CloseHandle(native(native_));
  native_ = kNone;
}

Pipe make_pipe() {
  HANDLE read = nullptr;
  HANDLE write = nullptr;
  if (::CreatePipe(&read, &write, nullptr, 0) == FALSE) fail_windows("CreatePipe");
  return {own(read), own(write)};
}

Pty make_pty() { throw std::logic_error(*missing(Feature::Terminal)); }

PacketPair make_packet_pair() { throw std::logic_error(*missing(Feature::PacketSocket)); }

std::vector<std::string> read_packets(const Handle& /*handle*/,
                                      std::chrono::milliseconds /*timeout*/) {
  throw std::logic_error(*missing(Feature::PacketSocket));
}

Handle open_path(const std::string& path, Access access) {
  DWORD rights = GENERIC_READ;
  DWORD disposition = OPEN_EXISTING;
  if (access == Access::Write) {
    rights = GENERIC_WRITE;
    disposition = TRUNCATE_EXISTING;
  } else if (access == Access::Append) {
    // Without FILE_WRITE_DATA every write goes to the end of the file.
    rights = FILE_APPEND_DATA | SYNCHRONIZE;
  }
  Handle handle = own(::CreateFileW(widen(windows_path(path)).c_str(), rights,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    disposition, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!handle.valid()) fail_windows("CreateFileW " + path);
  return handle;
}

Handle open_full_device() {
  if (const std::optional<std::string> reason = missing(Feature::FullDevice)) {
    throw std::logic_error(*reason);
  }
  return open_path("/dev/full", Access::Write);
}

TempFile::TempFile() {
  std::array<wchar_t, MAX_PATH + 1> dir{};
  std::array<wchar_t, MAX_PATH + 1> name{};
  if (::GetTempPathW(static_cast<DWORD>(dir.size()), dir.data()) == 0) fail_windows("GetTempPathW");
  // Creates the file, with a name no other test is using.
  if (::GetTempFileNameW(dir.data(), L"grt", 0, name.data()) == 0) {
    fail_windows("GetTempFileNameW");
  }
  path_ = narrow(name.data());
}

TempFile::~TempFile() { ::DeleteFileW(widen(path_).c_str()); }

std::string TempFile::contents() const {
  const Handle handle = open_path(path_, Access::Read);
  return drain(handle, std::chrono::milliseconds(1000));
}

// Only ever used on files and pipes whose writers are gone here, which end;
// a synchronous read cannot be given a deadline.
std::string drain(const Handle& handle, std::chrono::milliseconds /*timeout*/) {
  std::string data;
  std::array<char, 65536> buffer{};
  DWORD count = 0;
  while (::ReadFile(native(handle), buffer.data(), static_cast<DWORD>(buffer.size()), &count,
                    nullptr) != FALSE &&
         count > 0) {
    data.append(buffer.data(), count);
  }
  return data;
}

void write_all(const Handle& handle, const std::string& data) {
  std::size_t done = 0;
  while (done < data.size()) {
    DWORD count = 0;
    if (::WriteFile(native(handle), data.data() + done, static_cast<DWORD>(data.size() - done),
                    &count, nullptr) == FALSE) {
      fail_windows("WriteFile");
    }
    done += count;
  }
}

std::string read_waiting(const Handle& handle) {
  DWORD available = 0;
  if (::PeekNamedPipe(native(handle), nullptr, 0, nullptr, &available, nullptr) == FALSE) {
    fail_windows("PeekNamedPipe");
  }
  std::string data(available, '\0');
  DWORD count = 0;
  if (available > 0 &&
      ::ReadFile(native(handle), data.data(), available, &count, nullptr) == FALSE) {
    fail_windows("ReadFile");
  }
  data.resize(count);
  return data;
}

Outcome run(const Launch& launch) {
  if (launch.in.kind == Stream::Kind::Capture) {
    throw std::invalid_argument("standard input cannot be captured");
  }
  if (const std::optional<std::string> reason = cannot_pass(launch.argv)) {
    throw std::invalid_argument("cannot start greet with this argument vector: " + *reason);
  }
  if (!launch.limits.empty()) throw std::logic_error(*missing(Feature::ResourceLimits));
  if (launch.empty_root) throw std::logic_error(*missing(Feature::EmptyRoot));
  if (launch.traced) throw std::logic_error(*missing(Feature::Tracing));
  // Launch::program is a path of the build, as GREET_PATH is.
  const std::string program =
      launch.program == greet_path() ? launch.program : windows_path(launch.program);
  const std::wstring application = widen(program);
  std::wstring command = command_line(launch.argv);
  std::wstring environment;
  if (launch.env) environment = environment_block(*launch.env);

  const Handle null_device =
      own(::CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                        nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!null_device.valid()) fail_windows("CreateFileW NUL");
  CapturePipe out = make_capture_pipe();
  CapturePipe err = make_capture_pipe();

  PROCESS_INFORMATION process{};
  {
    // Every handle this process makes inheritable is inherited by whatever
    // it starts next, so only one child is created at a time, and the copies
    // it inherits are closed again as soon as it has them.
    static std::mutex creating;
    const std::lock_guard<std::mutex> lock(creating);
    const Handle in_copy = inheritable(for_child(launch.in, out, null_device));
    const Handle out_copy = inheritable(for_child(launch.out, out, null_device));
    const Handle err_copy = inheritable(for_child(launch.err, err, null_device));
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = native(in_copy);
    startup.hStdOutput = native(out_copy);
    startup.hStdError = native(err_copy);
    if (::CreateProcessW(application.c_str(), command.data(), nullptr, nullptr, TRUE,
                         CREATE_UNICODE_ENVIRONMENT | CREATE_NO_WINDOW,
                         launch.env ? environment.data() : nullptr, nullptr, &startup,
                         &process) == FALSE) {
      fail_windows("cannot start " + program);
    }
  }
  const Handle process_handle = own(process.hProcess);
  const Handle thread_handle = own(process.hThread);

  // The test keeps only the read ends, so that end of file on them means
  // the child has closed its copies.
  out.write.reset();
  err.write.reset();

  const Clock::time_point deadline = Clock::now() + launch.timeout;
  Outcome outcome;
  std::vector<std::pair<HANDLE, std::string*>> sources;
  if (launch.out.kind == Stream::Kind::Capture)
    sources.emplace_back(native(out.read), &outcome.out);
  if (launch.err.kind == Stream::Kind::Capture)
    sources.emplace_back(native(err.read), &outcome.err);
  const bool collected = collect(sources, deadline);
  const bool ended =
      ::WaitForSingleObject(native(process_handle), remaining_ms(deadline)) == WAIT_OBJECT_0;
  if (!ended || !collected) {
    ::TerminateProcess(native(process_handle), 1);
    ::WaitForSingleObject(native(process_handle), INFINITE);
    outcome.end = Outcome::End::TimedOut;
    return outcome;
  }
  DWORD code = 0;
  if (::GetExitCodeProcess(native(process_handle), &code) == FALSE) {
    fail_windows("GetExitCodeProcess");
  }
  outcome.end = Outcome::End::Exited;
  outcome.code = static_cast<int>(code);
  return outcome;
}

}  // namespace greet_test
