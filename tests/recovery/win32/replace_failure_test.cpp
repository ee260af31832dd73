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

// An old target and the new content under the stage's name.
class ReplaceOnWindows : public ::testing::Test {
 protected:
  ReplaceOnWindows() {
    KezaTest::WriteBytes(target_, "old");
    KezaTest::WriteBytes(stage_, "new");
  }
  KezaTest::TempDir dir_;
  const std::string target_ = dir_ / "x.dll";
  const std::string stage_ = dir_ / "launcher-recovery.part";
};

TEST_F(ReplaceOnWindows, AReplacementLeftUnderItsOwnNameIsMovedIntoPlace) {
  ReplaceExistingFile(target_, stage_, &RemovesTargetKeepsReplacement);
  EXPECT_EQ(KezaTest::ReadBytes(target_), "new");
  EXPECT_FALSE(KezaTest::Exists(stage_));
}

TEST_F(ReplaceOnWindows, TheReplaceErrorStandsWhenTheMoveFailsToo) {
  // The target is still there, so the move that never overwrites fails.
  try {
    ReplaceExistingFile(target_, stage_, &KeepsBoth);
    FAIL() << "the replace succeeded";
  } catch (const Keza::Core::IoError& error) {
    EXPECT_EQ(error.Win32Error(), ERROR_UNABLE_TO_MOVE_REPLACEMENT);
  }
  EXPECT_EQ(KezaTest::ReadBytes(target_), "old");
  EXPECT_EQ(KezaTest::ReadBytes(stage_), "new");
}

}  // namespace
