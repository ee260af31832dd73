// ReplaceFileW's rarer failures, given by a stand-in for the call.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "core/errors.h"
#include "platform/win32/replace.h"
#include "recovery/stage_fixture.h"

namespace {

using Keza::Platform::Win32::ReplaceExistingFile;

// What Windows does on ERROR_UNABLE_TO_MOVE_REPLACEMENT: the replaced file is
// gone, the replacement still has its own name.
std::uint32_t RemovesTargetKeepsReplacement(const std::wstring& replaced,
                                            const std::wstring&) {
  ::DeleteFileW(replaced.c_str());
  return ERROR_UNABLE_TO_MOVE_REPLACEMENT;
}

std::uint32_t KeepsBoth(const std::wstring&, const std::wstring&) {
  return ERROR_UNABLE_TO_MOVE_REPLACEMENT;
}

TEST(ReplaceOnWindows, AReplacementLeftUnderItsOwnNameIsMovedIntoPlace) {
  KezaTest::TempDir dir;
  const std::string target = dir / "x.dll";
  const std::string stage = dir / "launcher-recovery.part";
  KezaTest::WriteBytes(target, "old");
  KezaTest::WriteBytes(stage, "new");

  ReplaceExistingFile(target, stage, &RemovesTargetKeepsReplacement);
  EXPECT_EQ(KezaTest::ReadBytes(target), "new");
  EXPECT_FALSE(KezaTest::Exists(stage));
}

TEST(ReplaceOnWindows, TheReplaceErrorStandsWhenTheMoveFailsToo) {
  KezaTest::TempDir dir;
  const std::string target = dir / "x.dll";
  const std::string stage = dir / "launcher-recovery.part";
  KezaTest::WriteBytes(target, "old");
  KezaTest::WriteBytes(stage, "new");

  // The target is still there, so the move that never overwrites fails.
  try {
    ReplaceExistingFile(target, stage, &KeepsBoth);
    FAIL() << "the replace succeeded";
  } catch (const Keza::Core::IoError& error) {
    EXPECT_EQ(error.Win32Error(), ERROR_UNABLE_TO_MOVE_REPLACEMENT);
  }
  EXPECT_EQ(KezaTest::ReadBytes(target), "old");
  EXPECT_EQ(KezaTest::ReadBytes(stage), "new");
}

}  // namespace
