// The built program carries the protections its link asks for, and the
// default build really is a static PIE: a stray -pie on the link line turns
// -static-pie back into a dynamic link without any error, so the result is
// checked in the file itself rather than in the flags.
#include <elf.h>
#include <link.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "child_process.hpp"

namespace greet_test {
namespace {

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

class Binary : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(image_.valid()) << greet_path() << " is not an ELF file"; }
  const ElfImage& image() { return image_; }

 private:
  ElfImage image_{greet_path()};
};

TEST_F(Binary, IsPositionIndependent) { EXPECT_EQ(image().header().e_type, ET_DYN); }

TEST_F(Binary, ProgramInterpreterMatchesTheLinkKind) {
  const bool has_interpreter = image().segment(PT_INTERP).has_value();
  if (GREET_STATIC_PIE) {
    EXPECT_FALSE(has_interpreter) << "greet was to be a static PIE but is dynamically linked";
  } else {
    EXPECT_TRUE(has_interpreter) << "greet was to use the shared runtime but has no interpreter";
  }
}

TEST_F(Binary, HasFullRelro) {
  EXPECT_TRUE(image().segment(PT_GNU_RELRO).has_value()) << "no RELRO segment";
  const bool bind_now = (image().dynamic(DT_FLAGS).value_or(0) & DF_BIND_NOW) != 0 ||
                        (image().dynamic(DT_FLAGS_1).value_or(0) & DF_1_NOW) != 0;
  EXPECT_TRUE(bind_now) << "relocations are not all resolved at start-up";
}

TEST_F(Binary, StackIsNotExecutable) {
  const std::optional<ElfW(Phdr)> stack = image().segment(PT_GNU_STACK);
  ASSERT_TRUE(stack.has_value()) << "no GNU_STACK header: the stack would be executable";
  EXPECT_EQ(stack->p_flags & PF_X, 0U);
}

}  // namespace
}  // namespace greet_test
