// SPDX-FileCopyrightText: 2026 the greet authors
//
// SPDX-License-Identifier: MIT

// The whole of a file, for the tests that read the built program.
#ifndef GREET_TESTS_FILE_BYTES_HPP
#define GREET_TESTS_FILE_BYTES_HPP

#include <cstddef>
#include <fstream>
#include <limits>
#include <string>

namespace greet_test {

// The file's bytes, or an empty string if it cannot be read. In one read,
// not a character at a time: the test programs are built unoptimised and
// run under an emulator on most targets, where reading a 1.5 MB program
// through a stream iterator took most of a second for each test.
inline std::string file_bytes(const std::string& path) {
  std::ifstream file(path, std::ios::binary | std::ios::ate);
  const std::streamoff size = file ? static_cast<std::streamoff>(file.tellg()) : -1;
  // std::streamsize is narrower than std::streamoff on 32-bit targets.
  if (size < 0 || size > std::numeric_limits<std::streamsize>::max()) return {};
  std::string bytes(static_cast<std::size_t>(size), '\0');
  if (!file.seekg(0) || !file.read(bytes.data(), static_cast<std::streamsize>(size))) return {};
  return bytes;
}

}  // namespace greet_test

#endif  // GREET_TESTS_FILE_BYTES_HPP
