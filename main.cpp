// SPDX-FileCopyrightText: 2026 the greet authors
//
// SPDX-License-Identifier: MIT

// greet: writes the five bytes "Hello" to standard output, with no line end.
//
// Arguments, environment and standard input are ignored. The exit status is
// 0 when the greeting reached standard output; otherwise one line naming the
// error goes to standard error and the status is 1, so a caller can tell that
// the greeting was lost.

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>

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
  std::string message = "greet: write error";
  if (error != 0) {
    message += ": ";
    message += std::strerror(error);
  }
  message += '\n';
  // If standard error is unwritable too, this fails quietly: cerr throws no
  // exceptions, and the status below still says the greeting was lost.
  std::cerr << message;
  return EXIT_FAILURE;
}
