// Reads the headers of an ELF executable of the target's word size, for
// tests that check how the program was linked.
#ifndef GREET_TESTS_ELF_IMAGE_HPP
#define GREET_TESTS_ELF_IMAGE_HPP

#include <elf.h>
#include <link.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

namespace greet_test {

// The ELF header, program headers and dynamic section of an executable of
// this machine's word size.
class ElfImage {
 public:
  explicit ElfImage(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    bytes_.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
  }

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

 private:
  template <class T>
  [[nodiscard]] T at(std::size_t offset) const {
    T value{};
    if (offset + sizeof(T) <= bytes_.size()) std::memcpy(&value, bytes_.data() + offset, sizeof(T));
    return value;
  }

  std::string bytes_;
};

}  // namespace greet_test

#endif  // GREET_TESTS_ELF_IMAGE_HPP
