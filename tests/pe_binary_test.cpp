// SPDX-FileCopyrightText: 2026 the greet authors
//
// SPDX-License-Identifier: MIT

// The built greet.exe carries the protections a Windows loader honours, and
// a static build depends on no runtime DLL that a plain Windows system lacks.
// The flags are checked in the file itself rather than in the link line,
// since a linker may leave out a flag it was given without any error.
#include <algorithm>
#include <cctype>
#include <optional>
#include <string>
#include <vector>

#include "child_process.hpp"
#include "pe_image.hpp"

namespace greet_test {
namespace {

class Binary : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(image_.valid()) << greet_path() << " is not a PE file"; }
  const PeImage& image() { return image_; }

 private:
  PeImage image_{greet_path()};
};

std::string lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

// DLLs that every Windows system has: the kernel's, the system C runtime
// (msvcrt, or the universal one with its api-set names) and a few others a
// C++ runtime may call into.
bool is_system_dll(const std::string& name) {
  const std::string dll = lower(name);
  static const std::vector<std::string> system = {"kernel32.dll", "kernelbase.dll", "ntdll.dll",
                                                  "msvcrt.dll",   "ucrtbase.dll",   "advapi32.dll",
                                                  "user32.dll",   "bcrypt.dll"};
  return std::find(system.begin(), system.end(), dll) != system.end() ||
         dll.rfind("api-ms-win-", 0) == 0;
}

TEST_F(Binary, IsA64BitConsoleProgram) {
  EXPECT_EQ(image().machine(), PeImage::kMachineAmd64);
  EXPECT_TRUE(image().pe32_plus());
  EXPECT_EQ(image().subsystem(), PeImage::kConsoleSubsystem);
}

TEST_F(Binary, CanBeLoadedAtARandomAddress) {
  // ASLR needs the flag and the relocations to move the image with.
  EXPECT_NE(image().dll_characteristics() & PeImage::kDynamicBase, 0U) << "no DYNAMIC_BASE";
  EXPECT_NE(image().dll_characteristics() & PeImage::kHighEntropyVa, 0U) << "no HIGH_ENTROPY_VA";
  EXPECT_EQ(image().characteristics() & PeImage::kRelocsStripped, 0U) << "relocations stripped";
  EXPECT_NE(image().directory(PeImage::kBaseRelocationDirectory).size, 0U) << "no base relocations";
}

TEST_F(Binary, DataIsNotExecutable) {
  EXPECT_NE(image().dll_characteristics() & PeImage::kNxCompat, 0U) << "no NX_COMPAT";
}

TEST_F(Binary, ImportedDllsMatchTheLinkKind) {
  const std::optional<std::vector<std::string>> dlls = image().imported_dlls();
  ASSERT_TRUE(dlls.has_value()) << "the import table cannot be read";
  ASSERT_FALSE(dlls->empty()) << "greet imports nothing, not even the C runtime";
  std::vector<std::string> runtime;
  for (const std::string& dll : *dlls) {
    if (!is_system_dll(dll)) runtime.push_back(dll);
  }
  if (GREET_STATIC_LINK) {
    EXPECT_TRUE(runtime.empty()) << "greet was to be linked statically but needs "
                                 << ::testing::PrintToString(runtime);
  } else {
    EXPECT_FALSE(runtime.empty())
        << "greet was to use the shared C++ runtime but imports only system DLLs";
  }
}

// The checks of the running program's protections (runtime_protection_test.cpp)
// read an ELF program's memory map and program headers; a PE program's are
// the flags checked above, which the Windows loader acts on.
TEST(RunningProtection, HoldsInTheRunningProgram) {
  GTEST_SKIP() << "a Windows program has no RELRO range, memory map or ELF program headers to "
                  "match; its loader's protections (ASLR, DEP) are the flags checked in the file";
}

}  // namespace
}  // namespace greet_test
