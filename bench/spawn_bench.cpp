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
// Every figure is shown against two references: the floor (what a static C
// program costs) and, where the target has one, the limit (one with no C
// library at all, which costs only what the kernel does to start and end
// it). The programs come in groups, each with its own floor and limit: the
// first program is the floor of the first group, --floor starts a group
// whose floor it is, --limit names its group's limit (a group without one
// keeps the one before; the leading --limit makes the second program the
// first group's limit).
//
// The programs run in interleaved rounds, in an order shuffled in every
// round by a generator started from a seed: --seed N, else GREET_BENCH_SEED,
// else a random one; it is printed, so that a run can be repeated. --rotate
// runs the programs in their cycle instead, started one further on in each
// round (how the benchmark ran before, to compare with).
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
// Usage: greet_spawn_bench [--limit] [--seed N] [--rotate] ROUNDS DIR
//          -- LABEL PATH [ARG...] [{--|--floor|--limit} LABEL PATH [ARG...]]...
// ROUNDS runs of each are timed in each state. DIR, on a disk-backed file
// system (not tmpfs, whose pages cannot be dropped), receives the copies.

#include <fcntl.h>
#include <spawn.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <optional>
#include <random>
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
  die("usage: greet_spawn_bench [--limit] [--seed N] [--rotate] ROUNDS DIR "
      "-- LABEL PATH [ARG...] [{--|--floor|--limit} LABEL PATH [ARG...]]...",
      2);
}

bool separator(const std::string& arg) {
  return arg == "--" || arg == "--floor" || arg == "--limit";
}

// Gives each program its group's floor and limit: a program that starts
// with --floor starts a group, one with --limit is its group's limit, and a
// group without one keeps the limit of the group before.
void assign_references(std::vector<Program>& programs, const std::vector<std::string>& starts) {
  std::size_t floor = 0;
  std::optional<std::size_t> limit;
  for (std::size_t begin = 0; begin < programs.size();) {
    std::size_t end = begin + 1;
    while (end < programs.size() && starts[end] != "--floor") ++end;
    floor = begin;
    for (std::size_t i = begin; i < end; ++i) {
      if (starts[i] != "--limit") continue;
      if (limit && *limit >= begin) usage();  // two limits in one group
      limit = i;
    }
    for (std::size_t i = begin; i < end; ++i) {
      programs[i].floor = floor;
      programs[i].limit = limit;
    }
    begin = end;
  }
}

// The programs named after DIR: each separator starts one, then its label,
// then its path and arguments; --floor and --limit also make it its group's
// floor or limit, as the header says. With first_limit, the second program
// is the first group's limit.
std::vector<Program> parse_programs(const std::vector<std::string>& args, bool first_limit) {
  std::vector<Program> programs;
  std::vector<std::string> starts;  // the separator each program starts with
  for (const std::string& arg : args) {
    if (separator(arg)) {
      programs.emplace_back();
      starts.push_back(first_limit && programs.size() == 2 && arg == "--" ? "--limit" : arg);
    } else if (programs.empty()) {
      usage();
    } else if (programs.back().label.empty()) {
      programs.back().label = arg;
    } else {
      programs.back().args.push_back(arg);
    }
  }
  const auto incomplete = [](const Program& program) { return program.args.empty(); };
  if (programs.empty() || (first_limit && programs.size() < 2) ||
      std::any_of(programs.begin(), programs.end(), incomplete)) {
    usage();
  }
  assign_references(programs, starts);
  return programs;
}

// A seed from its decimal text; exits on anything else.
std::uint64_t parse_seed(const std::string& text) {
  if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos) usage();
  char* end = nullptr;
  errno = 0;
  const unsigned long long seed = std::strtoull(text.c_str(), &end, 10);
  if (errno != 0 || *end != '\0') usage();
  return seed;
}

// The whole benchmark, given the arguments after the program's name.
int run(std::vector<std::string> args) {
  bool first_limit = false;
  bool rotate = false;
  std::optional<std::uint64_t> seed;
  while (!args.empty() && args[0].rfind("--", 0) == 0) {
    if (args[0] == "--limit") {
      first_limit = true;
    } else if (args[0] == "--rotate") {
      rotate = true;
    } else if (args[0] == "--seed" && args.size() > 1) {
      seed = parse_seed(args[1]);
      args.erase(args.begin());
    } else {
      usage();
    }
    args.erase(args.begin());
  }
  if (args.size() < 5 || !separator(args[2])) usage();
  char* end = nullptr;
  const long rounds = std::strtol(args[0].c_str(), &end, 10);
  if (*end != '\0' || rounds < 1) usage();
  const std::string& dir = args[1];
  if (!seed) {
    if (const char* given = std::getenv("GREET_BENCH_SEED"); given != nullptr && *given != '\0') {
      seed = parse_seed(given);
    } else {
      std::random_device device;
      seed = (std::uint64_t{device()} << 32U) | device();
    }
  }

  std::vector<Program> programs = parse_programs({args.begin() + 2, args.end()}, first_limit);
  for (std::size_t i = 0; i < programs.size(); ++i) {
    programs[i].copy = dir + "/program-" + std::to_string(i);
    copy_file(programs[i].args[0], programs[i].copy);
  }
  if (rotate) {
    std::cout << "order: the programs' cycle, started one further on in each round\n";
  } else {
    std::cout << "order: shuffled in every round, seed " << *seed
              << " (--seed or GREET_BENCH_SEED repeats it)\n";
  }
  std::cout << std::flush;

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);

  Order order(*seed, rotate);
  const std::vector<Timing> fresh = time_state(programs, rounds, actions, order);
  for (const Program& program : programs) {
    drop_from_page_cache(program.copy);
    time_once(program, actions);
  }
  const std::vector<Timing> read_back = time_state(programs, rounds, actions, order);
  posix_spawn_file_actions_destroy(&actions);

  print_timings(programs, fresh, read_back, rounds);
  print_anatomy(programs, fresh);
  return 0;
}

}  // namespace

}  // namespace greet_bench

int main(int argc, char** argv) { return greet_bench::run({argv + 1, argv + argc}); }
