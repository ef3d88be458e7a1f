// SPDX-FileCopyrightText: 2026 the greet authors
//
// SPDX-License-Identifier: MIT

// The probe of the run-time protections where the tests cannot trace greet
// (under qemu-user): compiled and linked exactly as greet is, with the same
// runtimes, it writes after its start-up, from main, the page size and then
// its own memory map as the system shows it (/proc/self/maps, which
// qemu-user emulates with the protections of the guest's pages):
//
//   page-size 4096
//   55d0c0e4d000-55d0c0e4e000 r--p 00000000 fd:01 1234  /path/to/probe
//   ...

#include <fcntl.h>
#include <sys/auxv.h>
#include <unistd.h>

#include <array>
#include <cstdlib>
#include <string>

namespace {

bool write_all(const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(STDOUT_FILENO, data, size);
    if (n <= 0) return false;
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

int main() {
  const std::string header = "page-size " + std::to_string(::getauxval(AT_PAGESZ)) + "\n";
  if (!write_all(header.data(), header.size())) return EXIT_FAILURE;
  const int maps = ::open("/proc/self/maps", O_RDONLY | O_CLOEXEC);
  if (maps < 0) return EXIT_FAILURE;
  std::array<char, 4096> buffer{};
  for (;;) {
    const ssize_t n = ::read(maps, buffer.data(), buffer.size());
    if (n == 0) break;
    if (n < 0 || !write_all(buffer.data(), static_cast<std::size_t>(n))) return EXIT_FAILURE;
  }
  ::close(maps);
  return EXIT_SUCCESS;
}
