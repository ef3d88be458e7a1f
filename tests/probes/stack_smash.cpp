// SPDX-FileCopyrightText: 2026 the greet authors
//
// SPDX-License-Identifier: MIT

// The probe of the stack protector: compiled and linked exactly as greet is,
// with the same runtimes, it writes past the end of a buffer on its stack,
// over the canary the protector put after it. The protected function then
// calls __stack_chk_fail before it returns. The link wraps that function
// (-Wl,--wrap=__stack_chk_fail, and its 32-bit x86 variant): the wrapper writes a marker line to
// standard error with write(2) and hands on to the runtime's own
// __stack_chk_fail, so the tests see that the protector's call happened
// and how the runtime then ends the process, which a crash of another kind
// could not show.

#include <unistd.h>

#include <array>
#include <cstddef>
#include <string_view>

// The wrapper's names are the linker's: __wrap_ and __real_ before the name.
// NOLINTBEGIN(bugprone-reserved-identifier,readability-identifier-naming)
extern "C" [[noreturn]] void __real___stack_chk_fail();
// GCC's position-independent code for 32-bit x86 calls the C library's
// hidden __stack_chk_fail_local instead, which a static glibc defines as
// another name of __stack_chk_fail itself, with no call to wrap; so it is
// wrapped too (-Wl,--wrap=__stack_chk_fail_local), and its wrapper hands on
// to __stack_chk_fail, which is all the C libraries' own
// __stack_chk_fail_local does.

namespace {

void write_marker() {
  static constexpr std::string_view kMarker = "stack probe: __stack_chk_fail called\n";
  [[maybe_unused]] const ssize_t ignored = ::write(STDERR_FILENO, kMarker.data(), kMarker.size());
}

}  // namespace

extern "C" [[noreturn]] void __wrap___stack_chk_fail() {
  write_marker();
  __real___stack_chk_fail();
}

extern "C" [[noreturn]] void __wrap___stack_chk_fail_local() {
  write_marker();
  __real___stack_chk_fail();
}
// NOLINTEND(bugprone-reserved-identifier,readability-identifier-naming)

namespace {

// Writes `count` bytes from the start of a 16-byte buffer on the stack. The
// writes go through a volatile pointer, so that the compiler neither sees
// nor removes the overflow.
__attribute__((noinline)) int overflow(std::size_t count) {
  std::array<char, 16> buffer{};
  char* volatile target = buffer.data();
  for (std::size_t i = 0; i < count; ++i) target[i] = 'x';
  return buffer[0];
}

}  // namespace

// Past the buffer and its canary, whatever padding the frame has: 48 bytes
// and more (the count depends on argc so that it is not known when compiled).
int main(int argc, char** /*argv*/) { return overflow(48 + static_cast<std::size_t>(argc)); }
