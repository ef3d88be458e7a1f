// SPDX-FileCopyrightText: 2026 the greet authors
//
// SPDX-License-Identifier: MIT

// Reads the headers and the import table of a PE (Windows) executable, for
// tests that check how the program was linked. Written from the PE/COFF
// layout: a DOS header whose e_lfanew points at "PE\0\0", the COFF file
// header, the optional header (PE32 or PE32+) with its data directories,
// and the section table that maps relative virtual addresses to the file.
#ifndef GREET_TESTS_PE_IMAGE_HPP
#define GREET_TESTS_PE_IMAGE_HPP

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "file_bytes.hpp"

namespace greet_test {

class PeImage {
 public:
  // IMAGE_FILE_HEADER.Characteristics
  static constexpr std::uint16_t kRelocsStripped = 0x0001;
  // IMAGE_OPTIONAL_HEADER.DllCharacteristics
  static constexpr std::uint16_t kHighEntropyVa = 0x0020;
  static constexpr std::uint16_t kDynamicBase = 0x0040;
  static constexpr std::uint16_t kNxCompat = 0x0100;
  // IMAGE_OPTIONAL_HEADER.Subsystem
  static constexpr std::uint16_t kConsoleSubsystem = 3;
  // IMAGE_FILE_HEADER.Machine
  static constexpr std::uint16_t kMachineAmd64 = 0x8664;

  explicit PeImage(const std::string& path) : bytes_(file_bytes(path)) { parse(); }

  // The file is a PE image whose headers all lie within it.
  [[nodiscard]] bool valid() const { return valid_; }
  [[nodiscard]] bool pe32_plus() const { return magic_ == kPe32PlusMagic; }
  [[nodiscard]] std::uint16_t machine() const { return u16(coff_); }
  [[nodiscard]] std::uint16_t characteristics() const { return u16(coff_ + 18); }
  [[nodiscard]] std::uint16_t subsystem() const { return u16(optional_ + 68); }
  [[nodiscard]] std::uint16_t dll_characteristics() const { return u16(optional_ + 70); }

  // A data directory's address and size; zero when the image has none.
  struct Directory {
    std::uint32_t rva = 0;
    std::uint32_t size = 0;
  };
  static constexpr std::size_t kImportDirectory = 1;
  static constexpr std::size_t kBaseRelocationDirectory = 5;

  [[nodiscard]] Directory directory(std::size_t index) const {
    const std::size_t count_at = optional_ + (pe32_plus() ? 108 : 92);
    if (index >= u32(count_at)) return {};
    const std::size_t entry = count_at + 4 + index * 8;
    return {u32(entry), u32(entry + 4)};
  }

  // The names of the DLLs the import table loads, as written in the file;
  // none when the table cannot be read.
  [[nodiscard]] std::optional<std::vector<std::string>> imported_dlls() const {
    std::vector<std::string> names;
    const Directory imports = directory(kImportDirectory);
    if (imports.rva == 0) return names;
    std::optional<std::size_t> at = file_offset(imports.rva);
    // Each descriptor is 20 bytes; an all-zero one ends the table.
    for (; at && *at + kImportDescriptorSize <= bytes_.size(); *at += kImportDescriptorSize) {
      const std::uint32_t name_rva = u32(*at + 12);
      if (name_rva == 0 && u32(*at) == 0 && u32(*at + 16) == 0) return names;
      const std::optional<std::size_t> name = file_offset(name_rva);
      if (!name) return std::nullopt;
      const std::size_t end = bytes_.find('\0', *name);
      if (end == std::string::npos) return std::nullopt;
      names.push_back(bytes_.substr(*name, end - *name));
    }
    return std::nullopt;
  }

 private:
  static constexpr std::uint16_t kPe32Magic = 0x10b;
  static constexpr std::uint16_t kPe32PlusMagic = 0x20b;
  static constexpr std::size_t kCoffHeaderSize = 20;
  static constexpr std::size_t kSectionHeaderSize = 40;
  static constexpr std::size_t kImportDescriptorSize = 20;

  void parse() {
    if (bytes_.size() < 0x40 || bytes_.compare(0, 2, "MZ") != 0) return;
    const std::size_t signature = u32(0x3c);
    if (signature + 4 + kCoffHeaderSize > bytes_.size() ||
        bytes_.compare(signature, 4, std::string("PE\0\0", 4)) != 0) {
      return;
    }
    coff_ = signature + 4;
    optional_ = coff_ + kCoffHeaderSize;
    const std::size_t optional_size = u16(coff_ + 16);
    magic_ = u16(optional_);
    const std::size_t minimum = magic_ == kPe32PlusMagic ? 112 : 96;
    if ((magic_ != kPe32Magic && magic_ != kPe32PlusMagic) || optional_size < minimum) return;
    sections_ = optional_ + optional_size;
    section_count_ = u16(coff_ + 2);
    valid_ = sections_ + section_count_ * kSectionHeaderSize <= bytes_.size();
  }

  // Where in the file the byte at this relative virtual address is.
  [[nodiscard]] std::optional<std::size_t> file_offset(std::uint32_t rva) const {
    for (std::size_t i = 0; i < section_count_; ++i) {
      const std::size_t header = sections_ + i * kSectionHeaderSize;
      const std::uint32_t address = u32(header + 12);
      const std::uint32_t raw_size = u32(header + 16);
      const std::uint32_t raw_offset = u32(header + 20);
      if (rva >= address && rva - address < raw_size) {
        const std::size_t offset = std::size_t{raw_offset} + (rva - address);
        if (offset < bytes_.size()) return offset;
      }
    }
    return std::nullopt;
  }

  // Little-endian fields, read byte by byte so that the host's byte order
  // and alignment do not matter; zero past the end of the file.
  [[nodiscard]] std::uint32_t byte(std::size_t offset) const {
    return offset < bytes_.size() ? static_cast<unsigned char>(bytes_[offset]) : 0U;
  }
  [[nodiscard]] std::uint16_t u16(std::size_t offset) const {
    return static_cast<std::uint16_t>(byte(offset) | (byte(offset + 1) << 8U));
  }
  [[nodiscard]] std::uint32_t u32(std::size_t offset) const {
    return byte(offset) | (byte(offset + 1) << 8U) | (byte(offset + 2) << 16U) |
           (byte(offset + 3) << 24U);
  }

  std::string bytes_;
  bool valid_ = false;
  std::size_t coff_ = 0;
  std::size_t optional_ = 0;
  std::size_t sections_ = 0;
  std::size_t section_count_ = 0;
  std::uint16_t magic_ = 0;
};

}  // namespace greet_test

#endif  // GREET_TESTS_PE_IMAGE_HPP
