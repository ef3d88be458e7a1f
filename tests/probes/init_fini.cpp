// SPDX-FileCopyrightText: 2026 the greet authors
//
// SPDX-License-Identifier: MIT

// Start-up and exit run the program's .init_array and .fini_array: a
// function of each writes its marker to standard output, and main writes
// its own between them through std::cout, whose set-up is itself an entry
// of the C++ runtime's .init_array. Compiled and linked exactly as greet
// is, with the same runtimes and start files, so that what it shows holds
// for greet's link (which takes no crti.o and crtn.o where nothing has
// .init or .fini code).
//
//   init_fini return   main returns 0
//   init_fini exit     main calls std::exit(0), which also runs .fini_array
//   init_fini _Exit    main calls std::_Exit(0), which runs none of it
//
// Expected on standard output: "init_array\nmain\nfini_array\n" (without
// the last line for _Exit), status 0.

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <iostream>

namespace {

void mark(const char* text) {
  const std::size_t size = std::strlen(text);
  if (::write(STDOUT_FILENO, text, size) != static_cast<ssize_t>(size)) std::_Exit(3);
}

[[gnu::constructor]] void in_init_array() { mark("init_array\n"); }

[[gnu::destructor]] void in_fini_array() { mark("fini_array\n"); }

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  std::cout << "main\n" << std::flush;
  if (!std::cout) return 3;
  if (std::strcmp(argv[1], "exit") == 0) std::exit(0);
  if (std::strcmp(argv[1], "_Exit") == 0) std::_Exit(0);
  return std::strcmp(argv[1], "return") == 0 ? 0 : 2;
}
