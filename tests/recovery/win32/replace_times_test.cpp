// What only Windows shows: a replaced target keeps its creation time.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "recovery/installation.h"
#include "recovery/stage_fixture.h"

namespace KezaLauncherRecovery {
namespace {

// The wide Windows calls take UTF-16, so the name is converted in two passes: the first, with no
// buffer, only returns the length, and the second fills a string of that size. Since the byte
// count is passed, n includes no terminator; "x.dll" gives 5.
std::wstring Wide(const std::string& utf8) {
  const int n = ::MultiByteToWideChar(
      CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(n), L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()),
                        wide.data(), n);
  return wide;
}

// A failed query is recorded as a test failure without stopping the caller, which then gets the
// zeroed time.
FILETIME CreationTime(const std::string& path) {
  WIN32_FILE_ATTRIBUTE_DATA data{};
  EXPECT_TRUE(
      ::GetFileAttributesExW(Wide(path).c_str(), GetFileExInfoStandard, &data));
  return data.ftCreationTime;
}

TEST(StagedWriteOnWindows, ReplacedTargetKeepsItsCreationTime) {
  KezaTest::ClientRoot client;
  Installation installation(client.Path());
  const std::string target = client.At("Binaries/Win64/x.dll");
  KezaTest::WriteBytes(target, "old");

  // 2001-01-01, long before the stage is made.
  SYSTEMTIME old{};
  // The fields left at zero make this midnight.
  old.wYear = 2001;
  old.wMonth = 1;
  old.wDay = 1;
  FILETIME created{};
  ASSERT_TRUE(::SystemTimeToFileTime(&old, &created));
  {
    const HANDLE file =
        ::CreateFileW(Wide(target).c_str(), FILE_WRITE_ATTRIBUTES, 0, nullptr,
                      OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    // The two null pointers leave the access and write times as they are.
    ASSERT_TRUE(::SetFileTime(file, &created, nullptr, nullptr));
    ::CloseHandle(file);
  }
  const FILETIME before = CreationTime(target);
  // Unless the set time reads back exactly, the comparison after the replacement would prove
  // nothing, so the test is skipped here.
  if (before.dwHighDateTime != created.dwHighDateTime ||
      before.dwLowDateTime != created.dwLowDateTime) {
    // Wine on a Linux file system keeps no creation time of its own.
    GTEST_SKIP() << "this file system does not keep a set creation time";
  }

  installation.WriteAtomically(
      "Binaries/Win64/x.dll", [](Keza::Core::Stream& stage) {
        stage.Write(reinterpret_cast<const std::uint8_t*>("new"), 3);
      });
  EXPECT_EQ(KezaTest::ReadBytes(target), "new");
  const FILETIME after = CreationTime(target);
  EXPECT_EQ(after.dwHighDateTime, created.dwHighDateTime);
  EXPECT_EQ(after.dwLowDateTime, created.dwLowDateTime);
}

}  // namespace
}  // namespace KezaLauncherRecovery
