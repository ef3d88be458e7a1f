// SPDX-FileCopyrightText: 2026 the greet authors
//
// SPDX-License-Identifier: MIT

// Spawn-to-exit times: each program is started with posix_spawn, its
// standard input and output on /dev/null, and waited for, with the steady
// clock read on either side. The programs are run in interleaved rounds, so
// that drift in the machine's speed affects them all alike, after a tenth as
// many untimed rounds (ten at least); the median and quartiles of each one's
// runs are reported. The order within a round is shuffled afresh in every
// round: a program runs slower after a heavier one (its caches and the
// kernel's state are left colder), and in a fixed cycle each program would
// always follow the same one. The shuffle is drawn from a seeded generator,
// so that a run's order can be repeated. The copies of the
// programs' files that run are written and dropped from the page cache here
// too, for the two states spawn_bench.cpp describes.

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "spawn_bench.hpp"

namespace greet_bench {
namespace {

// The value at q (0..1) of the sorted times, between the two nearest ones.
double quantile(const std::vector<double>& sorted, double q) {
  const double position = q * static_cast<double>(sorted.size() - 1);
  const auto below = static_cast<std::size_t>(position);
  const std::size_t above = std::min(below + 1, sorted.size() - 1);
  const double fraction = position - static_cast<double>(below);
  return sorted[below] + (sorted[above] - sorted[below]) * fraction;
}

}  // namespace

// Drops the file's pages from the page cache, as
// `dd if=FILE iflag=nocache count=0` does; dirty pages are written first, or
// they would stay.
void drop_from_page_cache(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) die("cannot open " + path + ": " + std::strerror(errno));
  ::fdatasync(fd);
  const int error = ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
  ::close(fd);
  if (error != 0) die("cannot drop " + path + " from the page cache: " + std::strerror(error));
}

// Writes a copy of the file at `from` to `to`, executable, and waits until
// it is on the disk, so that it is clean in the page cache and no writeback
// runs while it is timed.
void copy_file(const std::string& from, const std::string& to) {
  std::ifstream in(from, std::ios::binary);
  std::ofstream out(to, std::ios::binary | std::ios::trunc);
  out << in.rdbuf();
  out.close();
  if (!in || !out) die("cannot copy " + from + " to " + to);
  const int fd = ::open(to.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0 || ::fchmod(fd, 0755) != 0 || ::fsync(fd) != 0) {
    die("cannot make " + to + " an executable on the disk: " + std::strerror(errno));
  }
  ::close(fd);
}

// Starts the program once and returns how long it took from spawn to exit,
// in microseconds; exits on any failure, since the timing of a run that went
// wrong means nothing.
double time_once(const Program& program, const posix_spawn_file_actions_t& actions) {
  std::vector<char*> argv = argument_vector(program);

  const auto start = std::chrono::steady_clock::now();
  pid_t pid = 0;
  const int spawn_error = ::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  if (spawn_error != 0) {
    die(std::string("cannot start ") + argv[0] + ": " + std::strerror(spawn_error));
  }
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) {
      die(std::string("waitpid: ") + std::strerror(errno));
    }
  }
  const auto end = std::chrono::steady_clock::now();
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) fail_status(argv[0], status);
  return std::chrono::duration<double, std::micro>(end - start).count();
}

std::uint64_t Order::draw() {
  state_ += 0x9e3779b97f4a7c15U;
  std::uint64_t z = state_;
  z = (z ^ (z >> 30U)) * 0xbf58476d1ce4e5b9U;
  z = (z ^ (z >> 27U)) * 0x94d049bb133111ebU;
  return z ^ (z >> 31U);
}

// A Fisher-Yates shuffle with its own draws rather than std::shuffle, whose
// draws differ between C++ runtimes: a seed gives the same order with any.
std::vector<std::size_t> Order::next(std::size_t n) {
  std::vector<std::size_t> order(n);
  for (std::size_t k = 0; k < n; ++k) order[k] = rotate_ ? (k + round_) % n : k;
  ++round_;
  if (rotate_) return order;
  for (std::size_t k = n; k > 1; --k) {
    // The bias of the modulo is below 2^-50 for any number of programs here.
    std::swap(order[k - 1], order[draw() % k]);
  }
  return order;
}

// Times every program `rounds` times, interleaved, after a tenth as many
// untimed rounds (which warm the processor's caches but leave the page
// cache as it is), then measures each one's footprint in the same state.
std::vector<Timing> time_state(const std::vector<Program>& programs, long rounds,
                               const posix_spawn_file_actions_t& actions, Order& order) {
  const std::size_t n = programs.size();
  std::vector<std::vector<double>> micros(n);
  const long warmup = std::max(10L, rounds / 10);
  for (long round = -warmup; round < rounds; ++round) {
    for (const std::size_t which : order.next(n)) {
      const double taken = time_once(programs[which], actions);
      if (round >= 0) micros[which].push_back(taken);
    }
  }
  std::vector<Timing> timings(n);
  for (std::size_t i = 0; i < n; ++i) {
    std::sort(micros[i].begin(), micros[i].end());
    timings[i] = {quantile(micros[i], 0.5), quantile(micros[i], 0.25), quantile(micros[i], 0.75),
                  median_footprint(programs[i])};
  }
  return timings;
}

}  // namespace greet_bench
