// SPDX-FileCopyrightText: 2026 the greet authors
//
// SPDX-License-Identifier: MIT

// Reads the headers of an ELF executable of the target's word size, for
// tests that check how the program was linked.
#ifndef GREET_TESTS_ELF_IMAGE_HPP
#define GREET_TESTS_ELF_IMAGE_HPP

#include <elf.h>
#include <link.h>

#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "child_process.hpp"
#include "file_bytes.hpp"

// musl 1.2.3's <elf.h> predates packed relative relocations; these are the
// tags the ELF gABI gives them.
#ifndef DT_RELR
#define DT_RELRSZ 35
#define DT_RELR 36
#define DT_RELRENT 37
#endif

namespace greet_test {

// The type of a relocation from its r_info, for this machine's word size
// (the symbol type, ELF64_ST_TYPE, is the same in both).
inline unsigned relocation_type(ElfW(Xword) info) {
#if __ELF_NATIVE_CLASS == 64
  return static_cast<unsigned>(ELF64_R_TYPE(info));
#else
  return static_cast<unsigned>(ELF32_R_TYPE(info));
#endif
}

// The symbol a relocation names (0 for none) from its r_info, for this
// machine's word size (glibc's __ELF_NATIVE_CLASS says it; musl has no such
// macro, and a 64-bit machine is one whose addresses exceed 32 bits).
// MIPS64 stores r_info as the symbol's 32 bits followed by a byte each for
// three types, so its symbol is the word's first 32 bits in memory order.
inline std::size_t relocation_symbol(ElfW(Xword) info, ElfW(Half) machine) {
#if defined(__ELF_NATIVE_CLASS) ? __ELF_NATIVE_CLASS == 64 : UINTPTR_MAX > 0xffffffffU
  if (machine == EM_MIPS) {
    std::uint32_t symbol = 0;
    std::memcpy(&symbol, &info, sizeof symbol);
    return symbol;
  }
  return static_cast<std::size_t>(ELF64_R_SYM(info));
#else
  static_cast<void>(machine);
  return static_cast<std::size_t>(ELF32_R_SYM(info));
#endif
}

// A symbol of the executable's symbol table (.symtab).
struct ElfSymbol {
  std::string name;
  ElfW(Addr) address = 0;
  ElfW(Xword) size = 0;
  unsigned char type = 0;  // STT_FUNC, STT_OBJECT, ...
  ElfW(Section) section = 0;
};

// The ELF header, program headers, section headers, symbol table and dynamic
// section of an executable of this machine's word size.
class ElfImage {
 public:
  explicit ElfImage(const std::string& path) : bytes_(file_bytes(path)) {}

  [[nodiscard]] bool valid() const {
    return bytes_.size() >= sizeof(ElfW(Ehdr)) && std::memcmp(bytes_.data(), ELFMAG, SELFMAG) == 0;
  }

  [[nodiscard]] ElfW(Ehdr) header() const { return at<ElfW(Ehdr)>(0); }

  [[nodiscard]] std::vector<ElfW(Phdr)> segments() const {
    const ElfW(Ehdr) eh = header();
    std::vector<ElfW(Phdr)> result;
    for (std::size_t i = 0; i < eh.e_phnum; ++i) {
      result.push_back(at<ElfW(Phdr)>(eh.e_phoff + i * eh.e_phentsize));
    }
    return result;
  }

  [[nodiscard]] std::optional<ElfW(Phdr)> segment(ElfW(Word) type) const {
    for (const ElfW(Phdr) & ph : segments()) {
      if (ph.p_type == type) return ph;
    }
    return std::nullopt;
  }

  // The value of a dynamic-section entry, or none if it is absent.
  [[nodiscard]] std::optional<ElfW(Xword)> dynamic(ElfW(Sxword) tag) const {
    const std::optional<ElfW(Phdr)> dyn = segment(PT_DYNAMIC);
    if (!dyn) return std::nullopt;
    for (std::size_t off = 0; off + sizeof(ElfW(Dyn)) <= dyn->p_filesz; off += sizeof(ElfW(Dyn))) {
      const auto entry = at<ElfW(Dyn)>(dyn->p_offset + off);
      if (entry.d_tag == DT_NULL) break;
      if (entry.d_tag == tag) return entry.d_un.d_val;
    }
    return std::nullopt;
  }

  // The program interpreter (PT_INTERP), or none for a static executable.
  [[nodiscard]] std::optional<std::string> interpreter() const {
    const std::optional<ElfW(Phdr)> interp = segment(PT_INTERP);
    if (!interp) return std::nullopt;
    return string_at(static_cast<std::size_t>(interp->p_offset));
  }

  // The shared libraries the dynamic section names (DT_NEEDED), in order.
  [[nodiscard]] std::vector<std::string> needed() const {
    std::vector<std::string> result;
    const std::optional<ElfW(Xword)> strtab = dynamic(DT_STRTAB);
    const std::optional<std::size_t> names =
        strtab ? file_offset(static_cast<ElfW(Addr)>(*strtab)) : std::nullopt;
    const std::optional<ElfW(Phdr)> dyn = segment(PT_DYNAMIC);
    if (!names || !dyn) return result;
    for (std::size_t off = 0; off + sizeof(ElfW(Dyn)) <= dyn->p_filesz; off += sizeof(ElfW(Dyn))) {
      const auto entry = at<ElfW(Dyn)>(static_cast<std::size_t>(dyn->p_offset) + off);
      if (entry.d_tag == DT_NULL) break;
      if (entry.d_tag == DT_NEEDED) result.push_back(string_at(*names + entry.d_un.d_val));
    }
    return result;
  }

  // The file offset that holds the byte at a virtual address, or none if no
  // loadable segment maps it from the file.
  [[nodiscard]] std::optional<std::size_t> file_offset(ElfW(Addr) address) const {
    for (const ElfW(Phdr) & ph : segments()) {
      if (ph.p_type == PT_LOAD && address >= ph.p_vaddr && address - ph.p_vaddr < ph.p_filesz) {
        return static_cast<std::size_t>(ph.p_offset + (address - ph.p_vaddr));
      }
    }
    return std::nullopt;
  }

  [[nodiscard]] std::vector<ElfW(Shdr)> sections() const {
    const ElfW(Ehdr) eh = header();
    std::vector<ElfW(Shdr)> result;
    for (std::size_t i = 0; i < eh.e_shnum; ++i) {
      result.push_back(at<ElfW(Shdr)>(eh.e_shoff + i * eh.e_shentsize));
    }
    return result;
  }

  [[nodiscard]] std::string section_name(const ElfW(Shdr) & sh) const {
    const std::vector<ElfW(Shdr)> all = sections();
    const std::size_t names = header().e_shstrndx;
    if (names >= all.size()) return {};
    return string_at(all[names].sh_offset + sh.sh_name);
  }

  // The section of that name, or none.
  [[nodiscard]] std::optional<ElfW(Shdr)> section(const std::string& name) const {
    for (const ElfW(Shdr) & sh : sections()) {
      if (section_name(sh) == name) return sh;
    }
    return std::nullopt;
  }

  // The bytes a section holds in the file (none for SHT_NOBITS).
  [[nodiscard]] std::string section_bytes(const ElfW(Shdr) & sh) const {
    if (sh.sh_type == SHT_NOBITS || sh.sh_offset > bytes_.size()) return {};
    return bytes_.substr(sh.sh_offset, sh.sh_size);
  }

  // The symbols of the static symbol table, empty if the file is stripped.
  [[nodiscard]] std::vector<ElfSymbol> symbols() const {
    std::vector<ElfSymbol> result;
    const std::vector<ElfW(Shdr)> all = sections();
    for (const ElfW(Shdr) & table : all) {
      if (table.sh_type != SHT_SYMTAB || table.sh_link >= all.size() || table.sh_entsize == 0) {
        continue;
      }
      const ElfW(Shdr)& names = all[table.sh_link];
      for (std::size_t off = 0; off + sizeof(ElfW(Sym)) <= table.sh_size; off += table.sh_entsize) {
        const auto sym = at<ElfW(Sym)>(table.sh_offset + off);
        result.push_back(
            ElfSymbol{string_at(names.sh_offset + sym.st_name), sym.st_value, sym.st_size,
                      static_cast<unsigned char>(ELF64_ST_TYPE(sym.st_info)), sym.st_shndx});
      }
    }
    return result;
  }

  // Entries of a table the dynamic section points to (DT_RELA, DT_RELR),
  // given the tags of its address and of its size in bytes.
  template <class Entry>
  [[nodiscard]] std::vector<Entry> dynamic_table(ElfW(Sxword) address_tag,
                                                 ElfW(Sxword) size_tag) const {
    std::vector<Entry> result;
    const std::optional<ElfW(Xword)> address = dynamic(address_tag);
    const std::optional<std::size_t> offset =
        address ? file_offset(static_cast<ElfW(Addr)>(*address)) : std::nullopt;
    if (!offset) return result;
    const ElfW(Xword) size = dynamic(size_tag).value_or(0);
    for (std::size_t off = 0; off + sizeof(Entry) <= size; off += sizeof(Entry)) {
      result.push_back(at<Entry>(*offset + off));
    }
    return result;
  }

 private:
  [[nodiscard]] std::string string_at(std::size_t offset) const {
    if (offset >= bytes_.size()) return {};
    return {bytes_.c_str() + offset};
  }

  template <class T>
  [[nodiscard]] T at(std::size_t offset) const {
    T value{};
    if (offset + sizeof(T) <= bytes_.size()) std::memcpy(&value, bytes_.data() + offset, sizeof(T));
    return value;
  }

  std::string bytes_;
};

// A test of the built greet's ELF file, read once per test.
class GreetElfTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(image_.valid()) << greet_path() << " is not an ELF file"; }
  const ElfImage& image() { return image_; }

 private:
  ElfImage image_{greet_path()};
};

}  // namespace greet_test

#endif  // GREET_TESTS_ELF_IMAGE_HPP
