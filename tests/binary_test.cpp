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
#include <optional>
#include <string>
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
