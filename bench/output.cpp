// SPDX-FileCopyrightText: 2026 the greet authors
//
// SPDX-License-Identifier: MIT

// The benchmark's tables, on standard output: a row per program with its
// times in both page-cache states and their ratios to the floor and the
// limit, its instructions, CPUID instructions, faults and peak resident
// memory, then where its faults land and its memory is, by kind of mapping.
// The instruction and CPUID counts are taken as each row is printed, so the
// table fills in row by row. A figure that could not be measured is n/a.

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "spawn_bench.hpp"

namespace greet_bench {
namespace {

// A figure with its unit, or n/a where it could not be measured (-1).
std::string or_na(long value, const char* unit = "") {
  return value < 0 ? "n/a" : std::to_string(value) + unit;
}

// A ratio to a reference time, or n/a where there is none (0).
std::string ratio(double value, double reference) {
  if (reference <= 0) return "n/a";
  std::array<char, 16> text{};
  if (std::snprintf(text.data(), text.size(), "%.2fx", value / reference) < 0) return "?";
  return text.data();
}

// One table of the anatomy: a figure of each kind, for each program.
template <typename Figure>
void print_anatomy_table(const char* title, const std::vector<Program>& programs,
                         const std::vector<Timing>& timings, Figure figure) {
  std::printf("\n%-24s", title);
  for (const char* name : kind_names) std::printf(" %6s", name);
  std::printf(" %6s\n", "total");
  for (std::size_t i = 0; i < programs.size(); ++i) {
    std::printf("%-24s", programs[i].label.c_str());
    const std::optional<Anatomy>& anatomy = timings[i].used.anatomy;
    long total = 0;
    for (std::size_t kind = 0; kind < kind_count; ++kind) {
      const long value = anatomy ? figure(anatomy->at(kind)) : -1;
      total = value < 0 || total < 0 ? -1 : total + value;
      std::printf(" %6s", value == 0 ? "." : or_na(value).c_str());
    }
    std::printf(" %6s\n", or_na(total).c_str());
  }
}

}  // namespace

void print_timings(const std::vector<Program>& programs, const std::vector<Timing>& fresh,
                   const std::vector<Timing>& read_back, long rounds) {
  std::printf("%-24s %40s %40s\n", "", "---------------- fresh -----------------",
              "-------------- read back ---------------");
  std::printf("%-24s %9s %17s %6s %6s %9s %17s %6s %6s %9s %5s %8s %8s\n", "program", "median",
              "p25..p75 (us)", "floor", "limit", "median", "p25..p75 (us)", "floor", "limit",
              "instr", "cpuid", "faults", "peak RSS");
  bool some_without_limit = false;
  for (std::size_t i = 0; i < programs.size(); ++i) {
    const Program& program = programs[i];
    // A row of a new group is set off by a blank line.
    if (i > 0 && program.floor != programs[i - 1].floor) std::printf("\n");
    const Timing& f = fresh[i];
    const Timing& b = read_back[i];
    const double fresh_limit = program.limit ? fresh[*program.limit].median : 0;
    const double read_back_limit = program.limit ? read_back[*program.limit].median : 0;
    some_without_limit |= !program.limit;
    const std::string faults = or_na(f.used.minor_faults) + "/" + or_na(b.used.minor_faults);
    std::printf(
        "%-24s %7.1fus %8.1f..%-7.1f %6s %6s %7.1fus %8.1f..%-7.1f %6s %6s %9s %5s %8s %8s\n",
        program.label.c_str(), f.median, f.p25, f.p75,
        ratio(f.median, fresh[program.floor].median).c_str(), ratio(f.median, fresh_limit).c_str(),
        b.median, b.p25, b.p75, ratio(b.median, read_back[program.floor].median).c_str(),
        ratio(b.median, read_back_limit).c_str(), or_na(instructions(program)).c_str(),
        or_na(cpuid_count(program)).c_str(), faults.c_str(),
        or_na(std::max(f.used.peak_kib, b.used.peak_kib), " KiB").c_str());
  }
  std::printf(
      "%ld timed runs of each in each state, interleaved, after %ld untimed rounds; "
      "faults: fresh/read back\n",
      rounds, std::max(10L, rounds / 10));
  // Which floor and limit each group of rows is shown against.
  for (std::size_t i = 0; i < programs.size(); ++i) {
    if (i > 0 && programs[i].floor == programs[i - 1].floor) continue;
    const Program& program = programs[i];
    std::printf(
        "ratios of \"%s\"%s against \"%s\" and %s\n", program.label.c_str(),
        i + 1 < programs.size() && programs[i + 1].floor == program.floor ? " and the rows under it"
                                                                          : "",
        programs[program.floor].label.c_str(),
        program.limit ? ("\"" + programs[*program.limit].label + "\"").c_str() : "no limit");
  }
  const double cpuid = cpuid_micros();
  if (cpuid > 0) std::printf("one CPUID instruction takes %.2fus here\n", cpuid);
  if (some_without_limit) {
    std::printf(
        "no limit: no program without a C library was given for some rows (run.sh has none "
        "for this processor), so their ratios to it are left out\n");
  }
}

void print_anatomy(const std::vector<Program>& programs, const std::vector<Timing>& fresh) {
  std::printf(
      "\nWhere each program's faults land and where its memory is at the exit, by kind of\n"
      "mapping (fresh state, the traced run with the median fault count). rodata: headers,\n"
      "read-only data and relocation tables; RELRO: relocated at start-up, then made\n"
      "read-only; bss: writable memory beyond the file; other: anonymous mmap and files\n"
      "that are not ELF. Written: private dirty (written, or copied on write); mapped only:\n"
      "resident but never written, shared with the page cache or the zero page.\n");
  bool with_kernel = true;
  for (const Timing& timing : fresh) with_kernel &= timing.used.faults_with_kernel;
  print_anatomy_table(with_kernel ? "faults" : "faults (user mode)", programs, fresh,
                      [](const Usage& usage) { return usage.faults; });
  print_anatomy_table("written KiB", programs, fresh,
                      [](const Usage& usage) { return usage.written_kib; });
  print_anatomy_table("mapped only KiB", programs, fresh,
                      [](const Usage& usage) { return usage.resident_kib - usage.written_kib; });
  if (!with_kernel) {
    std::printf(
        "faults: perf events here see only those taken in user mode, not those the kernel\n"
        "takes on the program's memory for it (needs perf_event_paranoid <= 1 or CAP_PERFMON)\n");
  }
}

}  // namespace greet_bench
