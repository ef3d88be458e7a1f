// SPDX-FileCopyrightText: 2026 the greet authors
//
// SPDX-License-Identifier: MIT

// greet: writes the five bytes "Hello" to standard output, with no line end.
//
// Arguments, environment and standard input are ignored. The exit status is
// 0 when the greeting reached standard output; otherwise one line naming the
// error goes to standard error and the status is 1, so a caller can tell that
// the greeting was lost.

#include <array>
#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <iostream>

namespace {

// Room for the whole diagnostic line: its own words, the longest reason a
// supported C library gives (glibc's, musl's and MinGW's are all under 60
// bytes) and the line end.
using Line = std::array<char, 128>;

// Copies `text` after the first `length` bytes of `line`, as much of it as
// fits with one byte still left for the line end, and returns the new
// length: a reason too long for the line is cut, never written past its end.
std::size_t append(Line& line, std::size_t length, const char* text) {
  for (std::size_t i = 0; text[i] != '\0' && length + 1 < line.size(); ++i) {
    line[length] = text[i];
    ++length;
  }
  return length;
}

}  // namespace

int main() {
  // Start from a clean errno so that a failure below is reported with the
  // error the failed write left, not with one left over from start-up.
  errno = 0;

  std::cout << "Hello";
  // The stream is buffered; flush it here rather than leave it to exit, where
  // a failed write could no longer change the exit status.
  std::cout.flush();
  if (std::cout) {
    return EXIT_SUCCESS;
  }

  const int error = errno;
  // Built whole and written in one insertion, so that the diagnostic goes out
  // as a single line even when standard error is shared with other writers.
  // It is built on the stack, not the heap: memory may be as short as
  // anything else when a write fails, and a failed allocation here would end
  // greet by an exception instead of this line and status 1.
  Line line{};
  std::size_t length = append(line, 0, "greet: write error");
  if (error != 0) {
    length = append(line, length, ": ");
    length = append(line, length, std::strerror(error));
  }
  line[length] = '\n';
  ++length;
  // If standard error is unwritable too, this fails quietly: cerr throws no
  // exceptions, and the status below still says the greeting was lost.
  std::cerr.write(line.data(), static_cast<std::streamsize>(length));
  return EXIT_FAILURE;
}
