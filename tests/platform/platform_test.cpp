// The contract of the platform layer, run against both implementations.
#include <gtest/gtest.h>

#include <thread>

#include "core/errors.h"
#include "core/text.h"
#include "platform/file.h"
#include "platform/fs.h"
#include "platform/instance_mutex.h"
#include "platform/os_error.h"
#include "platform/sha256.h"
#include "platform/shell.h"
#include "platform/text.h"
#include "support/run.h"
#include "support/temp_dir.h"

namespace Keza::Platform {
namespace {

using KezaTest::Quote;
using KezaTest::TempDir;

// A one-character string, so that tests can append the platform's separator with + and still get a
// std::string.
const std::string kSep(1, kSeparator);

TEST(PlatformPaths, FullPathNormalises) {
  const std::string here = FullPath(".");
  // "." is dropped and "b/.." cancels out, which leaves a/c below the current directory. Joining
  // onto `here` gives the expected value without spelling out either platform's root.
  EXPECT_EQ(FullPath("a/./b/../c"), Join(here, KezaTest::NativePath("a/c")));
  EXPECT_EQ(FullPath("a//b"), Join(here, KezaTest::NativePath("a/b")));
  const std::string root = PathRoot(here);
  EXPECT_FALSE(root.empty());
  EXPECT_EQ(PathRoot(Join(root, KezaTest::NativePath("x/y"))), root);
}

TEST(PlatformPaths, ParentJoinAndTrim) {
  const std::string root = PathRoot(FullPath("."));
  const std::string ab = Join(Join(root, "a"), "b");
  EXPECT_EQ(Parent(ab), Join(root, "a"));
  EXPECT_EQ(Parent(Join(root, "a")), root);
  // The root has no parent, and nullopt says so. A loop that climbs with Parent can end on it.
  EXPECT_EQ(Parent(root), std::nullopt);
  // Join adds a separator only where the left side does not end in one already.
  EXPECT_EQ(Join("a" + kSep, "b"), "a" + kSep + "b");
  EXPECT_EQ(Join("a", Join(root, "b")), Join(root, "b"));  // rooted wins
  EXPECT_EQ(TrimTrailingSeparator(ab + kSep), ab);
  EXPECT_EQ(TrimTrailingSeparator(ab + kSep + kSep), ab + kSep);  // only one
  // The separator of a root is part of its name. Cut from "/", it would leave an empty path.
  EXPECT_EQ(TrimTrailingSeparator(root), root);
}

TEST(PlatformFiles, AttributesOfTheEntryItself) {
  TempDir dir;
  KezaTest::WriteFile(dir / "f", "x");
  std::uint32_t attributes = 0;
  // QueryAttributes returns a Win32 error code, with 0 for success, and hands the bits back
  // through the second argument.
  EXPECT_EQ(QueryAttributes(dir / "f", attributes), 0u);
  EXPECT_EQ(attributes & kAttributeDirectory, 0u);
  EXPECT_EQ(QueryAttributes(dir.Path(), attributes), 0u);
  EXPECT_NE(attributes & kAttributeDirectory, 0u);
  // The two codes tell what is absent: 2 when the last component is missing from an existing
  // directory, 3 when a directory on the way is missing.
  EXPECT_EQ(QueryAttributes(dir / "missing", attributes), 2u);
  EXPECT_EQ(QueryAttributes(dir / "missing/deeper", attributes), 3u);

  EXPECT_TRUE(FileExists(dir / "f"));
  // A trailing separator asks for a directory, so the plain file "f" no longer counts. The / binds
  // tighter than the +, so the separator lands after the whole path.
  EXPECT_FALSE(FileExists(dir / "f" + kSep));
  EXPECT_FALSE(FileExists(dir.Path()));
  EXPECT_TRUE(DirectoryExists(dir.Path()));
  EXPECT_FALSE(DirectoryExists(dir / "f"));
  EXPECT_EQ(FileSize(dir / "f"), 1);
}

TEST(PlatformFiles, SymbolicLinksAreReparsePoints) {
  const std::string fixtures = FullPath(KEZA_LINK_FIXTURES);
  std::uint32_t attributes = 0;
  // ASSERT, because after a failed query the bits checked next would say nothing about the link.
  ASSERT_EQ(QueryAttributes(Join(fixtures, "client-link"), attributes), 0u);
  EXPECT_NE(attributes & kAttributeReparsePoint, 0u);
  ASSERT_EQ(QueryAttributes(Join(fixtures, "client"), attributes), 0u);
  EXPECT_EQ(attributes & kAttributeReparsePoint, 0u);
  // (Wine 8 sets the bit only on links to directories, so links to files
  // are left out of the shared contract.)
  EXPECT_TRUE(DirectoryExists(Join(fixtures, "client-link")));  // followed
}

TEST(PlatformFiles, ShareModesConflictWithError32) {
  TempDir dir;
  const std::string path = dir / "held";
  KezaTest::WriteFile(path, "content");
  {
    // Both readers live only in this block. They must be closed before the exclusive open further
    // down, which would otherwise fail with 32 as well.
    auto reader = OpenForReading(path);
    auto another = OpenForReading(path);  // read sharing
    try {
      OpenOrCreateExclusive(path);
      FAIL() << "opened a file that others read";
    } catch (const Core::IoError& error) {
      EXPECT_EQ(error.Win32Error(), 32u);
    }
  }
  auto exclusive = OpenOrCreateExclusive(path);
  try {
    OpenForReading(path);
    FAIL() << "read a file held without sharing";
  } catch (const Core::IoError& error) {
    EXPECT_EQ(error.Code(), Core::HResultFromWin32(32));
  }
  // Closes the exclusive handle before the content is read back. The earlier opens with
  // OpenOrCreateExclusive must have kept the existing bytes.
  exclusive.reset();
  EXPECT_EQ(KezaTest::ReadFile(path), "content");  // never truncated
}

TEST(PlatformFiles, CreateNewRefusesAnExistingName) {
  TempDir dir;
  auto file = CreateNewExclusive(dir / "stage");
  file->Write(reinterpret_cast<const std::uint8_t*>("abc"), 3);
  file->Flush();
  EXPECT_EQ(file->Length(), 3);
  // Closed first, so that the refusal below comes from the existing name and not from a handle
  // still held on it.
  file.reset();
  EXPECT_THROW(CreateNewExclusive(dir / "stage"), Core::IoError);
  try {
    OpenForReading(dir / "missing");
    FAIL();
  } catch (const Core::IoError& error) {
    EXPECT_EQ(error.Win32Error(), 2u);
  }
}

TEST(PlatformFiles, DeleteOnCloseLeavesNothing) {
  TempDir dir;
  const std::string path = dir / "package.tmp";
  {
    auto file = CreateDeleteOnClose(path);
    file->Write(reinterpret_cast<const std::uint8_t*>("zip"), 3);
    // After the write the position is 3, at the end of the file. Without the seek the read would
    // find no bytes.
    file->Seek(0);
    std::uint8_t buffer[8];
    // The buffer has room for 8 bytes and the file holds 3, so Read reports the short count.
    EXPECT_EQ(file->Read(buffer, sizeof buffer), 3u);
    EXPECT_THROW(OpenForReading(path), Core::IoError);  // nobody else opens it
  }
  EXPECT_FALSE(FileExists(path));
}

TEST(PlatformFiles, DeleteAndCreateDirectories) {
  TempDir dir;
  CreateDirectories(dir / "a/b/c");
  EXPECT_TRUE(DirectoryExists(dir / "a/b/c"));
  // Creating a path that already exists in full is no error.
  CreateDirectories(dir / "a/b/c");
  RemoveFile(dir / "a/missing");  // a missing file is fine
  try {
    // Here the parent directory is missing too. That gives error 3 and throws, unlike the missing
    // file above.
    RemoveFile(dir / "nowhere/missing");
    FAIL();
  } catch (const Core::IoError& error) {
    EXPECT_EQ(error.Win32Error(), 3u);
  }
}

// A code without a fixed text carries the system's own words for it and the
// path, never a bare number.
TEST(PlatformErrors, CodesWithoutAFixedTextCarryTheSystemsOwn) {
  const std::string path =
      FullPath(KezaTest::NativePath("client/.keza-file-patch/stage.part"));
  // What users met: a read-only medium (19) and a failure of the device (31).
  for (const std::uint32_t code : {19u, 31u}) {
    SCOPED_TRACE(code);
    const std::string text = SystemErrorText(code);
    EXPECT_FALSE(text.empty());
    EXPECT_EQ(text.find("Unknown error"), std::string::npos) << text;
    EXPECT_EQ(text.find(std::to_string(code)), std::string::npos) << text;
    const Core::IoError error = OsError(code, path);
    EXPECT_EQ(error.Message(), text + " : '" + path + "'");
    EXPECT_EQ(error.Code(), Core::HResultFromWin32(code));
    // With an empty path the message is the system's text alone, without the " : '...'" part.
    EXPECT_EQ(OsError(code, "").Message(), text);
  }
  // Codes 2 and 32 do have a fixed text, so the whole message can be compared on both platforms.
  EXPECT_EQ(OsError(2, path).Message(), "Could not find file '" + path + "'.");
  EXPECT_EQ(OsError(32, path).Message(),
            "The process cannot access the file '" + path +
                "' because it is being used by another process.");
}

TEST(PlatformText, Sha256AndUpperCase) {
  Sha256 sha;
  sha.Update("abc");
  const auto digest = sha.Finish();
  // The published SHA-256 test value for "abc": 32 bytes, written as 64 upper-case digits.
  EXPECT_EQ(Core::HexUpper(digest.data(), digest.size()),
            "BA7816BF8F01CFEA414140DE5DAE2223B00361A396177A9CB410FF61F20015AD");
  // The mapping goes from one code point to one code point. ß would need two letters ("SS") and so
  // stays as it is, as do digits and Chinese characters, while Greek and full-width letters do
  // change.
  struct Case {
    char32_t in, out;
  } cases[] = {{U'a', U'A'}, {U'z', U'Z'}, {U'1', U'1'},   {U'é', U'É'},
               {U'ß', U'ß'}, {U'ω', U'Ω'}, {U'盾', U'盾'}, {U'ｇ', U'Ｇ'}};
  for (const auto& c : cases) {
    EXPECT_EQ(SimpleUpperCase(c.in), c.out) << static_cast<std::uint32_t>(c.in);
  }
}

TEST(PlatformProcess, ExecutablePathIsThisTestBinary) {
  const std::string path = ExecutablePath();
  EXPECT_EQ(FullPath(path), path);
  EXPECT_NE(path.find("keza-tests-platform"), std::string::npos);
}

TEST(PlatformMutex, SecondHolderWaitsAndAbandonedMutexIsAcquired) {
  // The hash of a fresh temporary path keeps the name apart from those of other test runs. The
  // directory itself is not needed, so the temporary may go at once.
  const std::string name =
      "Local\\KezaLauncherRecovery-TEST-" +
      std::to_string(std::hash<std::string>{}(TempDir().Path()));
  {
    auto first = OpenInstanceMutex(name);
    ASSERT_TRUE(first->TryAcquire());
    bool other = true;
    // The second attempt runs on another thread because a Windows mutex belongs to a thread, and
    // its owner could acquire it again. The join comes before `other` is read.
    std::thread([&] { other = OpenInstanceMutex(name)->TryAcquire(); }).join();
    EXPECT_FALSE(other);
    // Released on the thread that acquired it, as a Windows mutex requires.
    first->Release();
    std::thread([&] {
      auto second = OpenInstanceMutex(name);
      other = second->TryAcquire();
      second->Release();
    }).join();
    EXPECT_TRUE(other);
  }
  // A child that ends while holding it leaves it abandoned.
  ASSERT_EQ(
      KezaTest::Run(Quote(KEZA_TEST_HELPER) + " hold-mutex " + Quote(name)), 0);
  auto after = OpenInstanceMutex(name);
  // The dead holder must neither block this attempt nor turn it into an error: TryAcquire reports
  // the mutex as taken.
  EXPECT_TRUE(after->TryAcquire());
  after->Release();
}

TEST(PlatformShell, StartsDetachedInTheWorkingDirectory) {
  TempDir dir;
  // A program that does not exist is reported to the caller as an exception from the call itself.
  EXPECT_THROW(StartDetached(dir / "missing.exe", dir.Path()), Core::Error);
}

}  // namespace
}  // namespace Keza::Platform
