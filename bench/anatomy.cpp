// SPDX-FileCopyrightText: 2026 the greet authors
//
// SPDX-License-Identifier: MIT

// Where a program's faults land and where its memory is at the exit, by kind
// of mapping. In a traced run (footprint.cpp), a software perf event samples
// every minor fault from the exec on with its address, and /proc/PID/smaps,
// read just before the exit, gives each mapping's resident and written
// (private dirty) memory. Each mapping is sorted into a kind (code,
// read-only data, RELRO, data, bss, heap, stack, vDSO, other) by the program
// headers of the ELF file it maps, and each fault into the kind of the
// mapping its address is in.

#include <elf.h>
#include <linux/perf_event.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "spawn_bench.hpp"

namespace greet_bench {
namespace {

// One line of /proc/PID/smaps with the sizes under it.
struct Mapping {
  std::uint64_t start = 0;
  std::uint64_t end = 0;
  std::uint64_t offset = 0;  // in the file
  std::string perms;
  std::string name;  // the file, a [name], or empty for anonymous memory
  long resident_kib = 0;
  long written_kib = 0;
  Kind kind = Kind::other;
};

std::vector<Mapping> read_smaps(pid_t pid) {
  std::vector<Mapping> mappings;
  std::ifstream smaps("/proc/" + std::to_string(pid) + "/smaps");
  for (std::string line; std::getline(smaps, line);) {
    std::istringstream fields(line);
    std::string first;
    fields >> first;
    if (!first.empty() && first.back() == ':') {
      if (mappings.empty()) continue;
      long kib = 0;
      fields >> kib;
      if (first == "Rss:") mappings.back().resident_kib = kib;
      if (first == "Private_Dirty:") mappings.back().written_kib = kib;
      continue;
    }
    // start-end perms offset dev inode [name]
    Mapping mapping;
    const std::size_t dash = first.find('-');
    if (dash == std::string::npos) continue;
    mapping.start = std::stoull(first.substr(0, dash), nullptr, 16);
    mapping.end = std::stoull(first.substr(dash + 1), nullptr, 16);
    std::string offset;
    std::string device;
    std::string inode;
    fields >> mapping.perms >> offset >> device >> inode;
    mapping.offset = std::stoull(offset, nullptr, 16);
    std::getline(fields >> std::ws, mapping.name);
    mappings.push_back(mapping);
  }
  return mappings;
}

// The load segments and the RELRO range of an ELF file, 64-bit or 32-bit (an
// i386 program runs on an x86-64 machine), in the wider form; empty if the
// file is not one.
struct ElfSegments {
  std::vector<Elf64_Phdr> loads;
  std::optional<Elf64_Phdr> relro;
};

template <typename Ehdr, typename Phdr>
ElfSegments read_segments(std::ifstream& file) {
  ElfSegments result;
  Ehdr header{};
  if (!file.read(reinterpret_cast<char*>(&header), sizeof header) ||
      header.e_phentsize != sizeof(Phdr)) {
    return result;
  }
  file.seekg(static_cast<std::streamoff>(header.e_phoff));
  for (std::size_t i = 0; i < header.e_phnum; ++i) {
    Phdr ph{};
    if (!file.read(reinterpret_cast<char*>(&ph), sizeof ph)) return ElfSegments{};
    Elf64_Phdr wide{};
    wide.p_type = ph.p_type;
    wide.p_flags = ph.p_flags;
    wide.p_offset = ph.p_offset;
    wide.p_vaddr = ph.p_vaddr;
    wide.p_memsz = ph.p_memsz;
    if (wide.p_type == PT_LOAD) result.loads.push_back(wide);
    if (wide.p_type == PT_GNU_RELRO) result.relro = wide;
  }
  return result;
}

ElfSegments elf_segments(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::array<unsigned char, EI_NIDENT> ident{};
  if (!file.read(reinterpret_cast<char*>(ident.data()), ident.size()) ||
      std::memcmp(ident.data(), ELFMAG, SELFMAG) != 0) {
    return ElfSegments{};
  }
  file.seekg(0);
  if (ident[EI_CLASS] == ELFCLASS64) return read_segments<Elf64_Ehdr, Elf64_Phdr>(file);
  if (ident[EI_CLASS] == ELFCLASS32) return read_segments<Elf32_Ehdr, Elf32_Phdr>(file);
  return ElfSegments{};
}

// The ELF files a process maps, by name, each with where its addresses
// start in the process: the mapping of its first page, less the address its
// first segment was linked at.
struct ElfObject {
  std::uint64_t base = 0;
  ElfSegments segments;
};

std::map<std::string, ElfObject> mapped_objects(const std::vector<Mapping>& mappings,
                                                std::uint64_t page) {
  std::map<std::string, ElfObject> objects;
  for (const Mapping& mapping : mappings) {
    if (mapping.offset != 0 || mapping.name.empty() || mapping.name[0] == '[' ||
        objects.count(mapping.name) != 0) {
      continue;
    }
    ElfSegments segments = elf_segments(mapping.name);
    if (segments.loads.empty() || segments.loads.front().p_offset != 0) continue;
    const std::uint64_t first = segments.loads.front().p_vaddr & ~(page - 1);
    objects[mapping.name] = {mapping.start - first, std::move(segments)};
  }
  return objects;
}

// The kind of a mapping of an ELF object, or of anonymous memory, that
// starts in one of the object's segments; nullopt if it starts in none. The
// RELRO range counts as RELRO once the C library has made it read-only,
// which it does whole pages at a time, from the page that holds its start to
// the one that holds its end.
std::optional<Kind> segment_kind(const Mapping& mapping, const ElfObject& object,
                                 std::uint64_t page) {
  const auto down = [page](std::uint64_t address) { return address & ~(page - 1); };
  const std::uint64_t at = mapping.start - object.base;
  const std::optional<Elf64_Phdr>& relro = object.segments.relro;
  for (const Elf64_Phdr& load : object.segments.loads) {
    if (at < down(load.p_vaddr) || at >= down(load.p_vaddr + load.p_memsz + page - 1)) continue;
    if (relro && at >= down(relro->p_vaddr) && at < down(relro->p_vaddr + relro->p_memsz)) {
      return Kind::relro;
    }
    if ((load.p_flags & PF_X) != 0) return Kind::code;
    if ((load.p_flags & PF_W) == 0) return Kind::rodata;
    return mapping.name.empty() ? Kind::bss : Kind::data;
  }
  return std::nullopt;
}

// Sorts each mapping into its kind: the kernel's named areas by name, a
// mapping of an ELF file by the segment it maps, and anonymous memory within
// the extent of a segment (bss beyond the file's last page) likewise.
void classify(std::vector<Mapping>& mappings) {
  const auto page = static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE));
  const std::map<std::string, ElfObject> objects = mapped_objects(mappings, page);
  const std::map<std::string, Kind> named = {
      {"[heap]", Kind::heap}, {"[stack]", Kind::stack},      {"[vdso]", Kind::vdso},
      {"[vvar]", Kind::vdso}, {"[vvar_vclock]", Kind::vdso}, {"[vsyscall]", Kind::vdso}};
  for (Mapping& mapping : mappings) {
    mapping.kind = Kind::other;
    if (const auto found = named.find(mapping.name); found != named.end()) {
      mapping.kind = found->second;
      continue;
    }
    for (const auto& [name, object] : objects) {
      if (!mapping.name.empty() && mapping.name != name) continue;
      if (const std::optional<Kind> kind = segment_kind(mapping, object, page)) {
        mapping.kind = *kind;
        break;
      }
    }
  }
}

// The mappings' resident and written memory by kind, and the faults by the
// kind of the mapping each address is in (addresses in no mapping at the
// exit, unmapped on the way, count as other).
Anatomy anatomy(const std::vector<Mapping>& mappings,
                const std::optional<std::vector<std::uint64_t>>& faults) {
  Anatomy result{};
  for (const Mapping& mapping : mappings) {
    Usage& usage = result.at(static_cast<std::size_t>(mapping.kind));
    usage.resident_kib += mapping.resident_kib;
    usage.written_kib += mapping.written_kib;
  }
  if (!faults) {
    for (Usage& usage : result) usage.faults = -1;
    return result;
  }
  for (const std::uint64_t address : *faults) {
    Kind kind = Kind::other;
    for (const Mapping& mapping : mappings) {
      if (address >= mapping.start && address < mapping.end) kind = mapping.kind;
    }
    ++result.at(static_cast<std::size_t>(kind)).faults;
  }
  return result;
}

}  // namespace

FaultRecorder::FaultRecorder(pid_t pid) {
  perf_event_attr attr{};
  attr.size = sizeof attr;
  attr.type = PERF_TYPE_SOFTWARE;
  attr.config = PERF_COUNT_SW_PAGE_FAULTS_MIN;
  attr.sample_period = 1;
  attr.sample_type = PERF_SAMPLE_ADDR;
  attr.disabled = 1;
  attr.exclude_hv = 1;
  for (const bool kernel : {true, false}) {
    attr.exclude_kernel = kernel ? 0 : 1;
    fd_ =
        static_cast<int>(::syscall(SYS_perf_event_open, &attr, pid, -1, -1, PERF_FLAG_FD_CLOEXEC));
    if (fd_ >= 0) {
      with_kernel_ = kernel;
      break;
    }
  }
  if (fd_ < 0) return;
  page_ = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
  size_ = page_ * (1 + data_pages);
  void* buffer = ::mmap(nullptr, size_, PROT_READ | PROT_WRITE, MAP_SHARED, fd_, 0);
  if (buffer == MAP_FAILED) {
    ::close(fd_);
    fd_ = -1;
    return;
  }
  buffer_ = static_cast<unsigned char*>(buffer);
}

FaultRecorder::~FaultRecorder() {
  if (buffer_ != nullptr) ::munmap(buffer_, size_);
  if (fd_ >= 0) ::close(fd_);
}

void FaultRecorder::enable() const {
  if (recording()) ::ioctl(fd_, PERF_EVENT_IOC_ENABLE, 0);
}

void FaultRecorder::disable() const {
  if (recording()) ::ioctl(fd_, PERF_EVENT_IOC_DISABLE, 0);
}

std::optional<std::vector<std::uint64_t>> FaultRecorder::addresses() const {
  std::vector<std::uint64_t> result;
  if (!recording()) return std::nullopt;
  perf_event_mmap_page header{};
  std::memcpy(&header, buffer_, sizeof header);
  __atomic_thread_fence(__ATOMIC_ACQUIRE);
  const std::uint64_t data_offset = header.data_offset != 0 ? header.data_offset : page_;
  const std::uint64_t data_size = header.data_size != 0 ? header.data_size : page_ * data_pages;
  if (header.data_head > data_size) return std::nullopt;  // the buffer wrapped
  // Records are 8-byte aligned and, since the buffer has not wrapped, whole.
  for (std::uint64_t at = 0; at + sizeof(perf_event_header) <= header.data_head;) {
    perf_event_header record{};
    std::memcpy(&record, buffer_ + data_offset + at, sizeof record);
    if (record.size == 0) break;
    if (record.type == PERF_RECORD_LOST) return std::nullopt;
    if (record.type == PERF_RECORD_SAMPLE) {
      std::uint64_t address = 0;
      std::memcpy(&address, buffer_ + data_offset + at + sizeof record, sizeof address);
      result.push_back(address);
    }
    at += record.size;
  }
  return result;
}

std::optional<Anatomy> anatomy_at_exit(pid_t pid, const FaultRecorder& recorder) {
  std::vector<Mapping> mappings = read_smaps(pid);
  if (mappings.empty()) return std::nullopt;
  classify(mappings);
  return anatomy(mappings, recorder.addresses());
}

}  // namespace greet_bench
