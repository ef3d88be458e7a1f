// SPDX-FileCopyrightText: 2026 the greet authors
//
// SPDX-License-Identifier: MIT

// The built program carries the protections its link asks for, and is linked
// the way configure said (GREET_LINK_KIND, see cmake/Link.cmake): a stray
// -pie on the link line turns -static-pie back into a dynamic link without
// any error, so the result is checked in the file itself, not in the flags.
#include <elf.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "child_process.hpp"
#include "elf_image.hpp"

namespace greet_test {
namespace {

class Binary : public GreetElfTest {};

TEST_F(Binary, IsPositionIndependent) { EXPECT_EQ(image().header().e_type, ET_DYN); }

// A shared library that belongs to the C library itself (glibc's libc, libm
// and its dynamic loader), as opposed to a C++ runtime or libgcc.
bool is_c_library(const std::string& name, const std::string& interpreter) {
  const std::string loader = interpreter.substr(interpreter.rfind('/') + 1);
  return name.rfind("libc.so.", 0) == 0 || name.rfind("libm.so.", 0) == 0 || name == loader;
}

bool is_cxx_runtime(const std::string& name) {
  const std::array<const char*, 4> prefixes{"libstdc++.so", "libc++.so", "libc++abi.so",
                                            "libgcc_s.so"};
  return std::any_of(prefixes.begin(), prefixes.end(),
                     [&name](const char* prefix) { return name.rfind(prefix, 0) == 0; });
}

std::string join(const std::vector<std::string>& names) {
  std::string result;
  for (const std::string& name : names) result += (result.empty() ? "" : " ") + name;
  return "[" + result + "]";
}

TEST_F(Binary, RuntimesMatchTheLinkKind) {
  const std::string kind = GREET_LINK_KIND;
  const std::optional<std::string> interpreter = image().interpreter();
  const std::vector<std::string> needed = image().needed();
  SCOPED_TRACE("link kind " + kind + ", DT_NEEDED " + join(needed));
  if (kind == "static-pie") {
    EXPECT_FALSE(interpreter) << "greet was to be a static PIE but has the interpreter "
                              << *interpreter;
    EXPECT_TRUE(needed.empty()) << "a static PIE needs no shared library";
  } else if (kind == "static-cxx-runtime") {
    ASSERT_TRUE(interpreter) << "greet was to share the C library but has no interpreter";
    bool shares_libc = false;
    for (const std::string& name : needed) {
      shares_libc = shares_libc || name.rfind("libc.so.", 0) == 0;
      EXPECT_TRUE(is_c_library(name, *interpreter))
          << name << " is needed, but only the C library was to be shared";
    }
    EXPECT_TRUE(shares_libc) << "the C library was to be shared";
  } else if (kind == "shared") {
    ASSERT_TRUE(interpreter) << "greet was to use the shared runtime but has no interpreter";
    bool shares_cxx = false;
    for (const std::string& name : needed) shares_cxx = shares_cxx || is_cxx_runtime(name);
    EXPECT_TRUE(shares_cxx) << "greet was to use the shared C++ runtime";
  } else {
    FAIL() << "no checks for the link kind " << kind;
  }
}

// A static PIE relocates itself at start-up, and musl's start-up applies
// relative relocations only: a relocation that names a symbol would be left
// as the linker wrote it (GNU ld 2.40 leaves such relocations in an s390x
// static PIE). So every dynamic relocation of a static PIE names none.
TEST_F(Binary, StaticPieRelocationsNameNoSymbol) {
  if (std::string(GREET_LINK_KIND) != "static-pie") {
    GTEST_SKIP() << "greet is linked as " << GREET_LINK_KIND
                 << ": its loader resolves the symbols relocations name";
  }
  const ElfW(Half) machine = image().header().e_machine;
  std::size_t symbolic = 0;
  for (const ElfW(Rela) & rela : image().dynamic_table<ElfW(Rela)>(DT_RELA, DT_RELASZ)) {
    if (relocation_symbol(rela.r_info, machine) != 0) ++symbolic;
  }
  for (const ElfW(Rel) & rel : image().dynamic_table<ElfW(Rel)>(DT_REL, DT_RELSZ)) {
    if (relocation_symbol(rel.r_info, machine) != 0) ++symbolic;
  }
  EXPECT_EQ(symbolic, 0U) << "relocations that name a symbol, which nothing resolves at start-up";
}

TEST_F(Binary, HasFullRelro) {
  EXPECT_TRUE(image().segment(PT_GNU_RELRO).has_value()) << "no RELRO segment";
  const bool bind_now = (image().dynamic(DT_FLAGS).value_or(0) & DF_BIND_NOW) != 0 ||
                        (image().dynamic(DT_FLAGS_1).value_or(0) & DF_1_NOW) != 0;
  EXPECT_TRUE(bind_now) << "relocations are not all resolved at start-up";
}

// The protections greet's code was compiled with, read from its object file
// (GREET_MAIN_OBJECT): a static link takes the C library's and the C++
// runtime's stack-protector functions too, and keeps the marks of
// -fcf-protection and -mbranch-protection only when every object has them,
// so only greet's own object shows what its compile did.
// GREET_PROTECTIONS lists the target-specific flags configure took.
struct ProtectionCase {
  const char* name;
  const char* flag;  // as configure names it
  // The x86 or AArch64 GNU property and its bits that the flag sets, or 0.
  std::uint32_t property;
  std::uint32_t bits;
  // Why the flag leaves no mark to check, or none.
  const char* unmarked;
};

// Test listings show a case by its name.
void PrintTo(const ProtectionCase& c, std::ostream* os) { *os << c.name; }

// The GNU properties (.note.gnu.property, NT_GNU_PROPERTY_TYPE_0) of an
// object: type and its 32-bit value.
std::vector<std::pair<std::uint32_t, std::uint32_t>> gnu_properties(const ElfImage& object) {
  std::vector<std::pair<std::uint32_t, std::uint32_t>> result;
  const std::optional<ElfW(Shdr)> section = object.section(".note.gnu.property");
  if (!section) return result;
  const std::string bytes = object.section_bytes(*section);
  const auto word = [&bytes](std::size_t at) {
    std::uint32_t value = 0;
    if (at + sizeof value <= bytes.size()) std::memcpy(&value, bytes.data() + at, sizeof value);
    return value;
  };
  // Notes and properties are aligned to the word size.
  const auto padded = [](std::size_t n) {
    constexpr std::size_t align = sizeof(ElfW(Addr));
    return (n + align - 1) / align * align;
  };
  std::size_t note = 0;
  while (note + 12 <= bytes.size()) {
    const std::uint32_t name_size = word(note);
    const std::uint32_t desc_size = word(note + 4);
    const std::uint32_t type = word(note + 8);
    // The name is padded to 4 bytes; the properties, each, to the word size.
    const std::size_t desc = note + 12 + (std::size_t{name_size} + 3) / 4 * 4;
    if (type == 5 && bytes.compare(note + 12, 4, std::string("GNU\0", 4)) == 0) {
      for (std::size_t at = desc; at + 8 <= desc + desc_size;) {
        const std::uint32_t pr_type = word(at);
        const std::uint32_t pr_size = word(at + 4);
        result.emplace_back(pr_type, pr_size >= 4 ? word(at + 8) : 0);
        at += 8 + padded(pr_size);
      }
    }
    note = desc + padded(desc_size);
  }
  return result;
}

class Protection : public ::testing::TestWithParam<ProtectionCase> {};

TEST_P(Protection, MarksGreetsOwnCode) {
  const std::string configured = std::string(" ") + GREET_PROTECTIONS + " ";
  const ProtectionCase& c = GetParam();
  if (configured.find(std::string(" ") + c.flag + " ") == std::string::npos) {
    GTEST_SKIP() << "configure did not take " << c.flag << " for this target (" << GREET_PROTECTIONS
                 << ")";
  }
  if (c.unmarked != nullptr) GTEST_SKIP() << c.unmarked;
  const ElfImage object(GREET_MAIN_OBJECT);
  ASSERT_TRUE(object.valid()) << GREET_MAIN_OBJECT << " is not an ELF file";
  if (c.property == 0) {
    // The stack protector: greet's main() has a buffer (its message), and a
    // protected function calls __stack_chk_fail when its canary is changed;
    // position-independent code for i386 calls the C library's hidden
    // __stack_chk_fail_local instead, which needs no PLT.
    bool calls = false;
    for (const ElfSymbol& symbol : object.symbols()) {
      const bool check =
          symbol.name == "__stack_chk_fail" || symbol.name == "__stack_chk_fail_local";
      calls = calls || (check && symbol.section == SHN_UNDEF);
    }
    EXPECT_TRUE(calls) << GREET_MAIN_OBJECT
                       << " calls neither __stack_chk_fail nor __stack_chk_fail_local";
    return;
  }
  std::uint32_t value = 0;
  for (const auto& property : gnu_properties(object)) {
    if (property.first == c.property) value = property.second;
  }
  EXPECT_EQ(value & c.bits, c.bits)
      << GREET_MAIN_OBJECT << ": GNU property 0x" << std::hex << c.property << " is 0x" << value;
}

INSTANTIATE_TEST_SUITE_P(
    Flags, Protection,
    ::testing::Values(
        ProtectionCase{"StackProtector", "-fstack-protector-strong", 0, 0, nullptr},
        // GNU_PROPERTY_X86_FEATURE_1_AND: IBT and SHSTK.
        ProtectionCase{"CfProtection", "-fcf-protection", 0xc0000002U, 3, nullptr},
        // GNU_PROPERTY_AARCH64_FEATURE_1_AND: BTI and PAC.
        ProtectionCase{"BranchProtection", "-mbranch-protection=standard", 0xc0000000U, 3, nullptr},
        ProtectionCase{"StackClashProtection", "-fstack-clash-protection", 0, 0,
                       "-fstack-clash-protection probes large stack frames and leaves no mark "
                       "in an object or a program"}),
    CaseName());

TEST_F(Binary, StackIsNotExecutable) {
  const std::optional<ElfW(Phdr)> stack = image().segment(PT_GNU_STACK);
  ASSERT_TRUE(stack.has_value()) << "no GNU_STACK header: the stack would be executable";
  EXPECT_EQ(stack->p_flags & PF_X, 0U);
}

}  // namespace
}  // namespace greet_test
