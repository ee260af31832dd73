#include "client_update/client_install_lock.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "platform/file.h"
#include "platform/fs.h"
#include "support/lock_guard_support.h"

namespace Keza::ClientUpdate {
namespace {

using Core::IoError;
using KezaTest::ChildProcess;
using KezaTest::Exists;
using KezaTest::TempDir;

constexpr char kInvalidRoot[] = "客户端安装目录无效。";
constexpr char kLinkRefused[] = "客户端更新目录不能包含链接或重解析点。";
constexpr char kPendingUpdate[] =
    "上次客户端更新尚未恢复，请通过下载器恢复后再继续。";
constexpr char kInvalidRecord[] =
    "客户端安装记录无效，请通过下载器检查客户端。";
constexpr char kCentralRelease[] =
    "此客户端已接入统一发布，请使用对应的签名更新入口。";
constexpr auto kWait = std::chrono::seconds(30);

// The error that Enter raises, or nothing when it took the lock.
std::optional<IoError> EnterError(const std::string& root, bool allow) {
  try {
    ClientInstallLock::Enter(root, allow);
  } catch (const IoError& error) {
    return error;
  }
  return std::nullopt;
}

void ExpectOwnError(const std::optional<IoError>& error,
                    const std::string& message) {
  ASSERT_TRUE(error.has_value()) << "the lock was taken";
  EXPECT_EQ(error->Message(), message);
  EXPECT_EQ(error->Code(), Core::kGenericIoCode);
}

void ExpectSharingViolation(const std::optional<IoError>& error) {
  ASSERT_TRUE(error.has_value()) << "the lock was taken";
  EXPECT_EQ(error->Code(), Core::HResultFromWin32(32)) << error->Message();
}

// Whether another opener in this process gets the file now.
bool CanOpen(const std::string& lockFile) {
  try {
    Platform::OpenOrCreateExclusive(lockFile);
    return true;
  } catch (const IoError&) {
    return false;
  }
}

std::string Fixture(const std::string& relative) {
  return Platform::Join(
      Platform::FullPath(KezaTest::NativePath(KEZA_LOCK_FIXTURES)),
      KezaTest::NativePath(relative));
}

// Wine 8 marks only links to directories as reparse points.
bool LinksToFilesAreMarked() {
  std::uint32_t attributes = 0;
  return Platform::QueryAttributes(
             Fixture("lock-link/client/.keza-file-patch/update.lock"),
             attributes) == 0 &&
         (attributes & Platform::kAttributeReparsePoint) != 0;
}

class ClientInstallLockTest : public ::testing::Test {
 protected:
  ClientInstallLockTest() : root_(tree_ / "Game") {
    std::filesystem::create_directories(KezaTest::FsPath(root_));
  }
  std::string Work(const std::string& name = "") const {
    const std::string work = Platform::Join(root_, ".keza-file-patch");
    return name.empty() ? work : Platform::Join(work, name);
  }
  void MakeMarker(const std::string& name, bool asDirectory) const {
    std::filesystem::create_directories(KezaTest::FsPath(Work()));
    if (asDirectory)
      std::filesystem::create_directories(KezaTest::FsPath(Work(name)));
    else
      KezaTest::WriteFile(Work(name), "{}");
  }

  TempDir tree_;
  std::string root_;
};

TEST_F(ClientInstallLockTest, EverySpellingOfTheRootTakesTheSameLock) {
  const char s = Platform::kSeparator;
  const std::string slashes = [&] {
    std::string path = root_;
    for (char& c : path)
      if (c == s) c = '/';
    return path;
  }();
  const std::string spellings[] = {
      root_ + s,
      root_ + s + s + s,
      slashes + "/",
      root_ + s + "." + s + "Sub" + s + "..",
  };
  for (const auto& spelling : spellings) {
    SCOPED_TRACE(spelling);
    auto held = ClientInstallLock::Enter(spelling, true);
    ExpectSharingViolation(EnterError(root_, true));
    EXPECT_FALSE(CanOpen(Work("update.lock")));
    held->Dispose();
    EXPECT_TRUE(CanOpen(Work("update.lock")));
  }
}

TEST_F(ClientInstallLockTest, RefusesVolumeRootsMissingDirectoriesAndFiles) {
  const std::string volume =
      Platform::PathRoot(Platform::FullPath(tree_.Path()));
  KezaTest::WriteFile(tree_ / "file", "x");
  const std::string roots[] = {volume, volume + Platform::kSeparator,
                               tree_ / "missing", tree_ / "missing/deeper",
                               tree_ / "file"};
  for (const auto& root : roots) {
    SCOPED_TRACE(root);
    ExpectOwnError(EnterError(root, true), kInvalidRoot);
  }
  EXPECT_FALSE(Exists(tree_ / "missing"));
}

TEST_F(ClientInstallLockTest, RefusesLinksBeforeCreatingAnything) {
  struct Case {
    const char* root;       // below the fixture folder
    const char* untouched;  // what a taken lock would have created
  };
  const Case cases[] = {
      {"linked-client", "target/client/.keza-file-patch"},
      {"linked-parent/client", "target/client/.keza-file-patch"},
      {"work-link/client", "work-link/elsewhere/update.lock"},
      {"lock-link/client", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.root);
    if (c.untouched == nullptr && !LinksToFilesAreMarked()) continue;
    ExpectOwnError(EnterError(Fixture(c.root), true), kLinkRefused);
    if (c.untouched != nullptr) {
      EXPECT_FALSE(Exists(Fixture(c.untouched)));
    }
  }
  EXPECT_EQ(KezaTest::ReadFile(Fixture("lock-link/lock-target")), "");
  // Beside them, a root without links is taken: the links made the refusals.
  EXPECT_NO_THROW(ClientInstallLock::Enter(Fixture("plain/client"), false));
}

TEST_F(ClientInstallLockTest, RefusesALinkedRecordAndReleasesTheLock) {
  if (!LinksToFilesAreMarked())
    GTEST_SKIP() << "this system does not mark links to files";
  const std::string root = Fixture("record-link/client");
  for (const bool allow : {true, false}) {
    ExpectOwnError(EnterError(root, allow), kLinkRefused);
    EXPECT_TRUE(
        CanOpen(KezaTest::NativePath(root + "/.keza-file-patch/update.lock")));
  }
}

TEST_F(ClientInstallLockTest, WalkFailsWithThePlatformErrorForAMissingEntry) {
  try {
    ClientInstallLock::RejectLinks(Platform::Join(root_, "gone"));
    FAIL() << "no error";
  } catch (const IoError& error) {
    EXPECT_EQ(error.Code(), Core::HResultFromWin32(2)) << error.Message();
  }
}

TEST_F(ClientInstallLockTest,
       AFileInPlaceOfTheWorkDirectoryIsThePlatformsError) {
  KezaTest::WriteFile(Work(), "");
  const auto error = EnterError(root_, true);
  ASSERT_TRUE(error.has_value());
  EXPECT_NE(error->Code(), Core::kGenericIoCode) << error->Message();
  EXPECT_NE(error->Win32Error(), 32u);
}

TEST_F(ClientInstallLockTest,
       AHolderInAnotherProcessRefusesAtOnceBeforeMarkers) {
  MakeMarker("pending.json", false);
  MakeMarker("installed-release.json", true);
  const std::string ready = tree_ / "ready";
  ChildProcess holder(KEZA_LOCK_HOLDER, {"hold", Work("update.lock"), ready});
  ASSERT_TRUE(holder.Started());
  ASSERT_TRUE(KezaTest::WaitForFile(ready, kWait));

  ExpectSharingViolation(EnterError(root_, true));
  ExpectSharingViolation(EnterError(root_, false));

  // Once the holder is gone the markers are read.
  holder.Kill();
  ExpectOwnError(EnterError(root_, true), kPendingUpdate);
}

TEST_F(ClientInstallLockTest, APendingUpdateRefusesAndReleasesAtOnce) {
  MakeMarker("pending.json", false);
  EXPECT_THROW(ClientInstallLock::Enter(root_, true),
               ClientInstallLock::PendingUpdateException);
  ChildProcess probe(KEZA_LOCK_HOLDER, {"probe", Work("update.lock")});
  EXPECT_EQ(probe.Wait(kWait), 0);

  // The pending marker comes before the record, whatever the flag.
  for (const bool asDirectory : {false, true}) {
    MakeMarker("installed-release.json", asDirectory);
    for (const bool allow : {true, false})
      ExpectOwnError(EnterError(root_, allow), kPendingUpdate);
    std::filesystem::remove_all(
        KezaTest::FsPath(Work("installed-release.json")));
  }
  EXPECT_TRUE(CanOpen(Work("update.lock")));
}

TEST_F(ClientInstallLockTest, MarkersCountOnlyAsWhatTheyAre) {
  // A directory named like the pending marker is no marker.
  MakeMarker("pending.json", true);
  EXPECT_FALSE(ClientInstallLock::Enter(root_, false)->HasInstalledRelease());

  MakeMarker("installed-release.json", true);
  for (const bool allow : {true, false}) {
    ExpectOwnError(EnterError(root_, allow), kInvalidRecord);
    EXPECT_TRUE(CanOpen(Work("update.lock")));
  }
  std::filesystem::remove(KezaTest::FsPath(Work("installed-release.json")));

  MakeMarker("installed-release.json", false);
  ExpectOwnError(EnterError(root_, false), kCentralRelease);
  EXPECT_TRUE(CanOpen(Work("update.lock")));
  auto lock = ClientInstallLock::Enter(root_, true);
  EXPECT_TRUE(lock->HasInstalledRelease());
  EXPECT_FALSE(CanOpen(Work("update.lock")));
}

TEST_F(ClientInstallLockTest, TheLockFileAndItsDirectoryStayUnchanged) {
  auto lock = ClientInstallLock::Enter(root_, false);
  EXPECT_FALSE(lock->HasInstalledRelease());
  lock->Dispose();
  lock.reset();
  EXPECT_TRUE(Platform::DirectoryExists(Work()));
  EXPECT_EQ(KezaTest::ReadFile(Work("update.lock")), "");

  const std::string content("held by another tool\r\n\0\xFF", 25);
  KezaTest::WriteFile(Work("update.lock"), content);
  ClientInstallLock::Enter(root_, false)->Dispose();
  EXPECT_EQ(KezaTest::ReadFile(Work("update.lock")), content);
  {
    auto held = ClientInstallLock::Enter(root_, false);
  }  // released by the destructor as well
  EXPECT_EQ(KezaTest::ReadFile(Work("update.lock")), content);
  EXPECT_TRUE(CanOpen(Work("update.lock")));
}

}  // namespace
}  // namespace Keza::ClientUpdate
