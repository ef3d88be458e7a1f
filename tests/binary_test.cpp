// The built program carries the protections its link asks for, and the
// default build really is a static PIE: a stray -pie on the link line turns
// -static-pie back into a dynamic link without any error, so the result is
// checked in the file itself rather than in the flags.
#include <elf.h>

#include <optional>

#include "child_process.hpp"
#include "elf_image.hpp"

namespace greet_test {
namespace {

class Binary : public GreetElfTest {};

TEST_F(Binary, IsPositionIndependent) { EXPECT_EQ(image().header().e_type, ET_DYN); }

TEST_F(Binary, ProgramInterpreterMatchesTheLinkKind) {
  const bool has_interpreter = image().segment(PT_INTERP).has_value();
  if (GREET_STATIC_LINK) {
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
