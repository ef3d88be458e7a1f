// SPDX-FileCopyrightText: 2026 the greet authors
//
// SPDX-License-Identifier: MIT

// The reference of the memory-limit tests: greet's start-up with nothing
// after it. Compiled and linked as greet is, with the same runtimes, and
// naming the standard output stream as greet does, so that the same C
// library and C++ runtime start-up (the standard streams' set-up included)
// runs before main. main itself writes nothing and returns 0: where this
// program does not exit with 0 under a limit, the start-up could not meet
// the limit, and no code of greet's own would have run there either.

#include <cstdlib>
#include <iostream>

int main() { return std::cout.rdbuf() != nullptr ? EXIT_SUCCESS : EXIT_FAILURE; }
