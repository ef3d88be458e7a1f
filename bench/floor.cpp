// SPDX-FileCopyrightText: 2026 the greet authors
//
// SPDX-License-Identifier: MIT

// The least a program can do for the same result: write the five bytes with
// one write(2) call and exit. Linked statically, without position-independent
// code, it sets the floor that greet's start-up cost is measured against.
#include <unistd.h>

int main() { return ::write(STDOUT_FILENO, "Hello", 5) == 5 ? 0 : 1; }
