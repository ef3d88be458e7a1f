// SPDX-FileCopyrightText: 2026 the greet authors
//
// SPDX-License-Identifier: MIT

// Times spawn-to-exit of programs, and measures what else their start-up
// costs. This file reads the command line, makes the copies of the programs'
// files that run, takes them through the two page-cache states and prints
// the tables; each measurement is in a file of its own:
//   timing.cpp        spawn-to-exit times, in interleaved rounds;
//   footprint.cpp     minor faults and peak resident memory, in traced runs;
//   anatomy.cpp       where the faults land and the memory is, by kind of
//                     mapping: /proc/PID/smaps, the ELF files' program
//                     headers and a perf event's fault samples;
//   cpuid.cpp         the CPUID instructions of a run (x86-64), and what one
//                     takes here;
//   instructions.cpp  the user-space instructions of a run, under callgrind;
//   output.cpp        the tables.
// spawn_bench.hpp declares what they share.
//
// Every figure is shown against two references: the floor (the first
// program: what a static C program costs) and, where the target has one, the
// limit (the second program, with --limit: one with no C library at all,
// which costs only what the kernel does to start and end it).
//
// How a program's file sits in the page cache changes its start-up: the
// kernel maps the pages around a faulting one only where they are cached,
// and a file read back from the disk is cached only where a run touched it
// (and the read-ahead around that). So each program is timed from a copy of
// its file, in two states:
//   fresh:     the copy has just been written, as a link leaves a program:
//              the whole file is in the page cache;
//   read back: the copy's pages were then dropped from the page cache (what
//              `dd if=FILE iflag=nocache count=0` does) and it was run once,
//              as after the file has been evicted and used again. Only that
//              one file: the shared libraries of a dynamically linked
//              program stay cached.
// Faults and resident memory are measured in each state, where the faults
// land in the fresh one; instructions and CPUID instructions once.
//
// Usage: greet_spawn_bench [--limit] ROUNDS DIR -- LABEL PATH [ARG...] [-- LABEL PATH [ARG...]]...
// The first program is the floor and, with --limit, the second the limit,
// that the others are compared with. ROUNDS runs of each are timed in each
// state. DIR, on a disk-backed file system (not tmpfs, whose pages cannot be
// dropped), receives the copies.

#include <fcntl.h>
#include <spawn.h>
#include <unistd.h>

#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#include "spawn_bench.hpp"

namespace greet_bench {

// A NULL-terminated argument vector over the program's strings.
// The copy of the file is what runs.
std::vector<char*> argument_vector(const Program& program) {
  std::vector<char*> argv;
  argv.reserve(program.args.size() + 1);
  argv.push_back(const_cast<char*>(program.copy.c_str()));  // exec does not write to them
  for (std::size_t i = 1; i < program.args.size(); ++i) {
    argv.push_back(const_cast<char*>(program.args[i].c_str()));
  }
  argv.push_back(nullptr);
  return argv;
}

[[noreturn]] void die(const std::string& message, int status) {
  std::cerr << "greet_spawn_bench: " << message << '\n';
  std::exit(status);
}

[[noreturn]] void fail_status(const char* path, int status) {
  die(std::string(path) + " did not exit with status 0 (wait status " + std::to_string(status) +
      ")");
}

namespace {

[[noreturn]] void usage() {
  die("usage: greet_spawn_bench [--limit] ROUNDS DIR -- LABEL PATH [ARG...] "
      "[-- LABEL PATH [ARG...]]...",
      2);
}

// The programs named after ROUNDS: each "--" starts one, then its label,
// then its path and arguments.
std::vector<Program> parse_programs(const std::vector<std::string>& args) {
  std::vector<Program> programs;
  for (std::size_t i = 1; i < args.size(); ++i) {
    if (args[i] == "--") {
      programs.emplace_back();
    } else if (programs.back().label.empty()) {
      programs.back().label = args[i];
    } else {
      programs.back().args.push_back(args[i]);
    }
  }
  for (const Program& program : programs) {
    if (program.args.empty()) usage();
  }
  return programs;
}

// The whole benchmark, given the arguments after the program's name.
int run(std::vector<std::string> args) {
  const bool limit = !args.empty() && args[0] == "--limit";
  if (limit) args.erase(args.begin());
  if (args.size() < 5 || args[2] != "--") usage();
  char* end = nullptr;
  const long rounds = std::strtol(args[0].c_str(), &end, 10);
  if (*end != '\0' || rounds < 1) usage();
  const std::string& dir = args[1];

  std::vector<Program> programs = parse_programs({args.begin() + 1, args.end()});
  if (limit && programs.size() < 2) usage();
  for (std::size_t i = 0; i < programs.size(); ++i) {
    programs[i].copy = dir + "/program-" + std::to_string(i);
    copy_file(programs[i].args[0], programs[i].copy);
  }

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);

  const std::vector<Timing> fresh = time_state(programs, rounds, actions);
  for (const Program& program : programs) {
    drop_from_page_cache(program.copy);
    time_once(program, actions);
  }
  const std::vector<Timing> read_back = time_state(programs, rounds, actions);
  posix_spawn_file_actions_destroy(&actions);

  print_timings(programs, fresh, read_back, limit, rounds);
  print_anatomy(programs, fresh);
  return 0;
}

}  // namespace

}  // namespace greet_bench

int main(int argc, char** argv) { return greet_bench::run({argv + 1, argv + argc}); }
