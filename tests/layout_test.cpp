// SPDX-FileCopyrightText: 2026 the greet authors
//
// SPDX-License-Identifier: MIT

// The layout the link was configured for (cmake/LinkLayout.cmake) is the one in the
// file: the linker and C++ runtime chosen, packed relative relocations, code
// kept apart from data, start-up code placed first in .text (.text.hot in
// the five segments) in the order of the start-up order file, and, where
// configured, the five loadable segments (the parts of their script that
// are applied). Everything is derived from the order file and the binary
// itself, never from addresses known in advance.
#include <elf.h>

#include <algorithm>
#include <array>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "child_process.hpp"
#include "elf_image.hpp"

namespace greet_test {
namespace {

class Layout : public GreetElfTest {};

// The lines of the order file that name symbols, in order ('#' starts a
// comment, as for lld).
std::vector<std::string> order_file_names(const std::string& path) {
  std::vector<std::string> names;
  std::ifstream file(path);
  for (std::string line; std::getline(file, line);) {
    line.erase(std::min(line.find('#'), line.size()));
    line.erase(line.find_last_not_of(" \t\r") + 1);
    if (!line.empty()) names.push_back(line);
  }
  return names;
}

// How each machine's dynamic relocations say "add the load address": in
// which table (with or without addends), and with which type.
struct RelativeRelocation {
  ElfW(Half) machine;
  bool rela;
  unsigned type;
};

const RelativeRelocation* relative_relocation(ElfW(Half) machine) {
  static constexpr std::array<RelativeRelocation, 8> kinds{{
      {EM_X86_64, true, R_X86_64_RELATIVE},
      {EM_AARCH64, true, R_AARCH64_RELATIVE},
      {EM_386, false, R_386_RELATIVE},
      {EM_ARM, false, R_ARM_RELATIVE},
      {EM_MIPS, false, R_MIPS_REL32},
      {EM_PPC64, true, R_PPC64_RELATIVE},
      {EM_RISCV, true, R_RISCV_RELATIVE},
      {EM_S390, true, R_390_RELATIVE},
  }};
  for (const RelativeRelocation& kind : kinds) {
    if (kind.machine == machine) return &kind;
  }
  return nullptr;
}

TEST_F(Layout, LinkerIsTheOneConfigured) {
  const std::optional<ElfW(Shdr)> comment = image().section(".comment");
  const bool lld = comment && image().section_bytes(*comment).find("LLD") != std::string::npos;
  EXPECT_EQ(lld, GREET_LAYOUT_LLD != 0) << "the .comment section names the linker";
}

TEST_F(Layout, CxxRuntimeIsTheOneConfigured) {
  // greet writes to std::cout, and each runtime's name for it is fixed by its
  // ABI on every version: libc++ keeps its library in the inline namespace
  // std::__1 (_ZNSt3__14coutE), libstdc++ in std itself (_ZSt4cout). A
  // runtime linked in defines it; a shared one is referenced, name@VERSION.
  bool libcxx_cout = false;
  bool libstdcxx_cout = false;
  for (const ElfSymbol& symbol : image().symbols()) {
    const std::string name = symbol.name.substr(0, symbol.name.find('@'));
    libcxx_cout |= name == "_ZNSt3__14coutE" && symbol.section != SHN_UNDEF;
    libstdcxx_cout |= name == "_ZSt4cout";
  }
  if (GREET_LAYOUT_LIBCXX) {
    EXPECT_TRUE(libcxx_cout) << "greet was to carry libc++, but defines no std::__1::cout";
    EXPECT_FALSE(libstdcxx_cout) << "greet was to carry libc++, not libstdc++";
  } else {
    EXPECT_FALSE(libcxx_cout) << "greet carries libc++ but was not configured for it";
    EXPECT_TRUE(libstdcxx_cout) << "greet does not use libstdc++'s std::cout";
  }
}

TEST_F(Layout, RelativeRelocationsArePackedAsConfigured) {
  const bool relr = image().dynamic(DT_RELR).has_value();
  if (!GREET_LAYOUT_RELR) {
    EXPECT_FALSE(relr) << "greet has packed relocations but configure did not choose them";
    return;
  }
  ASSERT_TRUE(relr) << "configure chose packed relative relocations, but there is no DT_RELR";
  EXPECT_GT(image().dynamic(DT_RELRSZ).value_or(0), 0U);
  // What is left in DT_RELA or DT_REL is what RELR cannot express (IRELATIVE
  // for the C library's CPU-specific functions): no relative relocation.
  const ElfW(Half) machine = image().header().e_machine;
  const RelativeRelocation* kind = relative_relocation(machine);
  ASSERT_NE(kind, nullptr) << "no relative relocation known for ELF machine " << machine;
  std::size_t unpacked = 0;
  if (kind->rela) {
    for (const ElfW(Rela) & rela : image().dynamic_table<ElfW(Rela)>(DT_RELA, DT_RELASZ)) {
      if (relocation_type(rela.r_info) == kind->type) ++unpacked;
    }
  } else {
    for (const ElfW(Rel) & rel : image().dynamic_table<ElfW(Rel)>(DT_REL, DT_RELSZ)) {
      if (relocation_type(rel.r_info) == kind->type) ++unpacked;
    }
  }
  EXPECT_EQ(unpacked, 0U) << "relative relocations left unpacked in "
                          << (kind->rela ? "DT_RELA" : "DT_REL");
}

// Separate code: with pages of the size the link was made for (the largest
// alignment of a loadable segment), every executable segment
//   - is not writable;
//   - shares no page of memory with another loadable segment;
//   - maps no page of the file that another loadable segment maps, nor the
//     page holding the ELF and program headers;
// and no allocated section that is not code lies in an executable segment.
// So read-only data, the headers and the relocation tables are never
// executable, and code is never writable.
TEST_F(Layout, CodeIsKeptApartFromData) {
  std::vector<ElfW(Phdr)> loads;
  for (const ElfW(Phdr) & ph : image().segments()) {
    if (ph.p_type == PT_LOAD) loads.push_back(ph);
  }
  ElfW(Xword) page = 1;
  for (const ElfW(Phdr) & ph : loads) page = std::max<ElfW(Xword)>(page, ph.p_align);
  const auto first_page = [page](ElfW(Xword) start) { return start / page; };
  const auto end_page = [page](ElfW(Xword) start, ElfW(Xword) size) {
    return (start + size + page - 1) / page;
  };
  const ElfW(Ehdr) eh = image().header();
  const ElfW(Xword) headers_end = eh.e_phoff + ElfW(Xword){eh.e_phnum} * eh.e_phentsize;

  std::size_t executable = 0;
  for (const ElfW(Phdr) & code : loads) {
    if ((code.p_flags & PF_X) == 0) continue;
    ++executable;
    EXPECT_EQ(code.p_flags & PF_W, 0U) << "a segment is both executable and writable";
    EXPECT_GE(first_page(code.p_offset), end_page(0, headers_end))
        << "the executable segment maps the page of the ELF headers";
    for (const ElfW(Phdr) & other : loads) {
      if (&other == &code) continue;
      const bool memory_apart = end_page(code.p_vaddr, code.p_memsz) <= first_page(other.p_vaddr) ||
                                end_page(other.p_vaddr, other.p_memsz) <= first_page(code.p_vaddr);
      EXPECT_TRUE(memory_apart) << "the executable segment at 0x" << std::hex << code.p_vaddr
                                << " shares a page with the segment at 0x" << other.p_vaddr;
      const bool file_apart =
          other.p_filesz == 0 ||
          end_page(code.p_offset, code.p_filesz) <= first_page(other.p_offset) ||
          end_page(other.p_offset, other.p_filesz) <= first_page(code.p_offset);
      EXPECT_TRUE(file_apart) << "the executable segment at file offset 0x" << std::hex
                              << code.p_offset << " maps a file page of the segment at 0x"
                              << other.p_offset;
    }
    for (const ElfW(Shdr) & sh : image().sections()) {
      const bool data = (sh.sh_flags & SHF_ALLOC) != 0 && (sh.sh_flags & SHF_EXECINSTR) == 0 &&
                        (sh.sh_flags & SHF_TLS) == 0 && sh.sh_size > 0;
      if (!data) continue;
      const bool outside =
          sh.sh_addr + sh.sh_size <= code.p_vaddr || code.p_vaddr + code.p_memsz <= sh.sh_addr;
      EXPECT_TRUE(outside) << image().section_name(sh) << " lies in an executable segment";
    }
  }
  EXPECT_GT(executable, 0U) << "no executable segment";
}

// With -z rodynamic (musl, lld), .dynamic lies in a loadable segment that is
// not writable and outside the RELRO range: start-up reads it before it
// relocates anything, and there the page is never written.
TEST_F(Layout, DynamicSectionIsReadOnlyAsConfigured) {
  if (!GREET_LAYOUT_RODYNAMIC) GTEST_SKIP() << "greet was linked without -z rodynamic";
  const std::optional<ElfW(Shdr)> dynamic = image().section(".dynamic");
  ASSERT_TRUE(dynamic.has_value()) << "no .dynamic section";
  const ElfW(Addr) start = dynamic->sh_addr;
  const ElfW(Addr) end = start + dynamic->sh_size;
  std::size_t loads = 0;
  for (const ElfW(Phdr) & ph : image().segments()) {
    if (end <= ph.p_vaddr || ph.p_vaddr + ph.p_memsz <= start) continue;
    if (ph.p_type == PT_LOAD) {
      ++loads;
      EXPECT_EQ(ph.p_flags & PF_W, 0U)
          << ".dynamic lies in a writable segment at 0x" << std::hex << ph.p_vaddr;
    }
    EXPECT_NE(ph.p_type, static_cast<ElfW(Word)>(PT_GNU_RELRO))
        << ".dynamic lies in the RELRO range, which start-up relocates and then protects";
  }
  EXPECT_EQ(loads, 1U) << ".dynamic is not in one loadable segment";
}

// The loadable segments, in the order of the program headers.
std::vector<ElfW(Phdr)> loads(const ElfImage& image) {
  std::vector<ElfW(Phdr)> found;
  for (const ElfW(Phdr) & ph : image.segments()) {
    if (ph.p_type == PT_LOAD) found.push_back(ph);
  }
  return found;
}

// The page size the link was made for: the largest alignment of a loadable
// segment.
ElfW(Xword) link_page(const std::vector<ElfW(Phdr)>& segments) {
  ElfW(Xword) page = 1;
  for (const ElfW(Phdr) & ph : segments) page = std::max<ElfW(Xword)>(page, ph.p_align);
  return page;
}

// Whether the segments script applied PART (GREET_MUSL_SEGMENT_PARTS): each
// part left out is laid out as lld does, and its test is skipped.
bool segment_part(const std::string& part) {
  const std::string parts = "," GREET_LAYOUT_SEGMENT_PARTS ",";
  return parts.find("," + part + ",") != std::string::npos;
}

std::string left_out(const std::string& part) {
  return "greet's segments script was written without its part " + part +
         " (GREET_MUSL_SEGMENT_PARTS)";
}

// Does the segment hold the section's addresses?
bool holds(const ElfW(Phdr) & ph, const ElfW(Shdr) & sh) {
  return sh.sh_addr >= ph.p_vaddr && sh.sh_addr + sh.sh_size <= ph.p_vaddr + ph.p_memsz;
}

// The five segments (musl, lld: link/write_segments_script.py): the entry
// point is the first instruction of the hot code, .text.hot, which is the
// whole of the first executable segment's start; the headers, .dynamic
// and the relocations are in the first loadable segment, with the hot
// read-only data. Start-up's first code fault maps its first instructions,
// and its first data fault the page of the headers and .dynamic.
TEST_F(Layout, EntryStartsTheHotCode) {
  if (!GREET_LAYOUT_SEGMENTS) GTEST_SKIP() << "greet was linked without the five segments";
  const std::optional<ElfW(Shdr)> hot = image().section(".text.hot");
  ASSERT_TRUE(hot.has_value())
      << "greet has no .text.hot section: its code is not split into hot and cold";
  EXPECT_EQ(image().header().e_entry, hot->sh_addr)
      << "the entry point is not the first instruction of the hot code";
  // Five with every part: one fewer where the cold code or the cold
  // read-only data shares a segment, one more where RELRO has its own.
  const std::size_t expected = 5U + (segment_part("one-data-load") ? 0 : 1) -
                               (segment_part("cold-code") ? 0 : 1) -
                               (segment_part("cold-rodata") ? 0 : 1);
  const std::vector<ElfW(Phdr)> segments = loads(image());
  ASSERT_EQ(segments.size(), expected)
      << "greet has " << segments.size() << " loadable segments, not " << expected;
  EXPECT_EQ(segments[1].p_vaddr, hot->sh_addr)
      << "the hot code does not start the second loadable segment";
  EXPECT_EQ(segments[0].p_offset, 0U) << "the first loadable segment does not map the ELF headers";
  // .dynamic where the link made it read-only (else it stays in RELRO).
  std::vector<std::string> first{".rodata.hot"};
  if (GREET_LAYOUT_RODYNAMIC) first.emplace_back(".dynamic");
  for (const std::string& name : first) {
    const std::optional<ElfW(Shdr)> section = image().section(name);
    ASSERT_TRUE(section.has_value()) << "no " << name << " section";
    EXPECT_TRUE(holds(segments[0], *section)) << name << " is not in the first loadable segment";
  }
  for (const ElfW(Shdr) & sh : image().sections()) {
    const std::string name = image().section_name(sh);
    // The relocation tables: .rel.*, .rela.*, .relr.* (not .relro_end).
    const bool relocations =
        name.rfind(".rel.", 0) == 0 || name.rfind(".rela.", 0) == 0 || name.rfind(".relr.", 0) == 0;
    if (relocations && (sh.sh_flags & SHF_ALLOC) != 0) {
      EXPECT_TRUE(holds(segments[0], sh)) << name << " is not in the first loadable segment";
    }
  }
}

// The cold code is a segment of its own, at least one page of addresses
// past the end of the hot code's last page: else the kernel merges the two
// into one mapping, and a fault in the hot code maps cold pages around it.
TEST_F(Layout, ColdCodeLiesPastAGap) {
  if (!GREET_LAYOUT_SEGMENTS) GTEST_SKIP() << "greet was linked without the five segments";
  if (!segment_part("cold-code")) GTEST_SKIP() << left_out("cold-code");
  const std::vector<ElfW(Phdr)> segments = loads(image());
  std::vector<ElfW(Phdr)> code;
  for (const ElfW(Phdr) & ph : segments) {
    if ((ph.p_flags & PF_X) != 0) code.push_back(ph);
  }
  ASSERT_EQ(code.size(), 2U) << "greet has " << code.size()
                             << " executable segments, not 2 (the hot code, the cold code)";
  const ElfW(Xword) page = link_page(segments);
  const ElfW(Xword) hot_end = (code[0].p_vaddr + code[0].p_memsz + page - 1) / page * page;
  EXPECT_GE(code[1].p_vaddr, hot_end + page)
      << std::hex << "the cold code at 0x" << code[1].p_vaddr
      << " is not a page past the hot code's end, 0x" << hot_end;
  const std::optional<ElfW(Shdr)> text = image().section(".text");
  ASSERT_TRUE(text.has_value()) << "no .text section";
  EXPECT_TRUE(holds(code[1], *text))
      << ".text, the cold code, is not in the second executable segment";
}

// .bss is stored in the file, within .data: no loadable segment has more
// memory than file (which the kernel would map anonymously), and no
// allocated section but thread-local ones is NOBITS.
TEST_F(Layout, BssIsStoredInTheFile) {
  if (!GREET_LAYOUT_SEGMENTS) GTEST_SKIP() << "greet was linked without the five segments";
  if (!segment_part("bss-in-file")) GTEST_SKIP() << left_out("bss-in-file");
  for (const ElfW(Phdr) & ph : loads(image())) {
    EXPECT_EQ(ph.p_memsz, ph.p_filesz)
        << std::hex << ".bss is not stored in the file: the segment at 0x" << ph.p_vaddr
        << " has 0x" << ph.p_filesz << " bytes of file for 0x" << ph.p_memsz << " of memory";
  }
  for (const ElfW(Shdr) & sh : image().sections()) {
    if ((sh.sh_flags & SHF_ALLOC) != 0 && (sh.sh_flags & SHF_TLS) == 0 && sh.sh_size > 0) {
      EXPECT_NE(sh.sh_type, static_cast<ElfW(Word)>(SHT_NOBITS))
          << image().section_name(sh) << " takes memory the file does not hold";
    }
  }
}

// RELRO and the data are one writable PT_LOAD (start-up's mprotect of the
// RELRO range splits its mapping): RELRO at its start, the data after it,
// from the page RELRO ends on, so that every page of RELRO is made
// read-only and none of the data is.
TEST_F(Layout, RelroAndDataShareOneLoad) {
  if (!GREET_LAYOUT_SEGMENTS) GTEST_SKIP() << "greet was linked without the five segments";
  if (!segment_part("one-data-load")) GTEST_SKIP() << left_out("one-data-load");
  std::vector<ElfW(Phdr)> writable;
  for (const ElfW(Phdr) & ph : loads(image())) {
    if ((ph.p_flags & PF_W) != 0) writable.push_back(ph);
  }
  ASSERT_EQ(writable.size(), 1U) << "RELRO and the data lie in " << writable.size()
                                 << " writable segments, not one";
  const std::optional<ElfW(Phdr)> relro = image().segment(PT_GNU_RELRO);
  ASSERT_TRUE(relro.has_value()) << "no PT_GNU_RELRO header";
  EXPECT_EQ(relro->p_vaddr, writable[0].p_vaddr) << "RELRO does not start the writable segment";
  const std::optional<ElfW(Shdr)> data = image().section(".data");
  ASSERT_TRUE(data.has_value()) << "no .data section";
  EXPECT_TRUE(holds(writable[0], *data)) << ".data is not in the writable segment";
  EXPECT_GE(data->sh_addr, relro->p_vaddr + relro->p_memsz)
      << ".data starts within the RELRO range, on a page start-up makes read-only";
  const ElfW(Xword) page = link_page(loads(image()));
  EXPECT_EQ((relro->p_vaddr + relro->p_memsz) % page, 0U)
      << "RELRO does not end on a page of the size the link was made for";
}

// A function of a C++ runtime or of greet, each compiled one function per
// section (the C library's objects hold several per section).
bool cxx_or_main(const std::string& name) { return name.rfind("_Z", 0) == 0 || name == "main"; }

// The C++ functions that lie below `end` but are neither at the address of
// a listed function (`extents`) nor named in the order file (`named`): how
// many, and the first by name.
std::pair<std::size_t, std::string> unlisted_cxx_functions_below(
    const std::map<std::string, std::vector<ElfSymbol>>& functions,
    const std::set<std::string>& named, const std::map<ElfW(Addr), ElfW(Xword)>& extents,
    ElfW(Xword) end) {
  std::pair<std::size_t, std::string> found{0, ""};
  for (const auto& [name, defined] : functions) {
    if (!cxx_or_main(name) || named.count(name) != 0) continue;
    for (const ElfSymbol& symbol : defined) {
      if (symbol.address >= end || extents.count(symbol.address) != 0) continue;
      if (found.first++ == 0) found.second = name;
    }
  }
  return found;
}

// lld places each input section that holds a symbol of the order file before
// all that hold none, in the order of the first such symbol. The C library's
// objects hold several functions per section, so of those only the section
// order is kept; the C++ runtimes and greet itself are compiled one function
// per section, so their functions appear exactly in the order of the file.
TEST_F(Layout, StartupCodeLeadsTextInTheOrderOfTheFile) {
  const std::string order_file = GREET_LAYOUT_ORDER_FILE;
  if (order_file.empty()) GTEST_SKIP() << "greet was linked without a start-up order file";
  const std::vector<std::string> names = order_file_names(order_file);
  ASSERT_FALSE(names.empty()) << order_file << " names no symbols";

  // In the five segments, the start-up code is the hot code, .text.hot.
  const std::string text_name = GREET_LAYOUT_SEGMENTS ? ".text.hot" : ".text";
  const std::optional<ElfW(Shdr)> text = image().section(text_name);
  ASSERT_TRUE(text.has_value()) << "no " << text_name << " section";
  const std::vector<ElfW(Shdr)> sections = image().sections();
  std::size_t text_index = 0;
  while (text_index < sections.size() && image().section_name(sections[text_index]) != text_name) {
    ++text_index;
  }

  // The functions in .text by name; a name defined more than once (local
  // functions of different objects) says nothing about the order.
  std::map<std::string, std::vector<ElfSymbol>> functions;
  for (const ElfSymbol& symbol : image().symbols()) {
    // An assembly label in .text (musl's _start) is code too.
    if ((symbol.type == STT_FUNC || symbol.type == STT_GNU_IFUNC || symbol.type == STT_NOTYPE) &&
        symbol.section == text_index && !symbol.name.empty()) {
      functions[symbol.name].push_back(symbol);
    }
  }
  ASSERT_FALSE(functions.empty()) << "greet has no symbol table to check the order with";
  std::vector<ElfSymbol> listed;
  for (const std::string& name : names) {
    const auto found = functions.find(name);
    if (found != functions.end() && found->second.size() == 1) listed.push_back(found->second[0]);
  }
  ASSERT_FALSE(listed.empty()) << "no function of " << order_file << " is in greet's " << text_name;

  EXPECT_EQ(listed.front().address, text->sh_addr)
      << listed.front().name << ", the first function of the file, does not start " << text_name;
  // Where the file lists the entry point first (musl's _start), start-up's
  // first instruction is the first of .text: its first code fault maps it.
  if (names.front() == "_start") {
    EXPECT_EQ(image().header().e_entry, text->sh_addr)
        << "the entry point, which " << order_file << " lists first, does not start " << text_name;
  }

  const ElfSymbol* previous = nullptr;
  std::size_t out_of_order = 0;
  std::string first_out_of_order;
  for (const ElfSymbol& symbol : listed) {
    if (!cxx_or_main(symbol.name)) continue;
    if (previous != nullptr && symbol.address < previous->address && out_of_order++ == 0) {
      first_out_of_order = symbol.name + " comes before " + previous->name;
    }
    previous = &symbol;
  }
  ASSERT_NE(previous, nullptr) << "the file lists no function of the C++ runtime or of greet";
  EXPECT_EQ(out_of_order, 0U) << "C++ functions out of the file's order, the first: "
                              << first_out_of_order << ", which the file lists first";

  // Together: the listed functions occupy a stretch at the start of .text,
  // and the only other code in that stretch is their section-mates in the
  // C library. A C++ function (of the runtime, compiled one function per
  // section, or of greet) that the file does not list lies there only if
  // the order was not kept. Unordered, the listed functions are strewn over
  // all of .text. (How much of the stretch the section-mates take depends
  // on the C library's version and processor, so it is not bounded here.)
  std::map<ElfW(Addr), ElfW(Xword)> extents;  // aliases counted once
  for (const ElfSymbol& symbol : listed) {
    extents[symbol.address] = std::max(extents[symbol.address], symbol.size);
  }
  ElfW(Xword) end = text->sh_addr;
  for (const auto& [address, size] : extents) end = std::max<ElfW(Xword)>(end, address + size);
  // (.text.hot is the stretch: only .text must hold much more.)
  if (!GREET_LAYOUT_SEGMENTS) {
    EXPECT_LE(2 * (end - text->sh_addr), text->sh_size)
        << "the " << listed.size() << " listed functions are spread over the first "
        << end - text->sh_addr << " of the " << text->sh_size << " bytes of .text";
  }
  const auto [intruders, first_intruder] = unlisted_cxx_functions_below(
      functions, std::set<std::string>(names.begin(), names.end()), extents, end);
  EXPECT_EQ(intruders, 0U)
      << "C++ functions the file does not list lie among those it does, the first: "
      << first_intruder;
}

}  // namespace
}  // namespace greet_test
