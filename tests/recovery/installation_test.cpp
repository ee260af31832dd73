/*
 * Checks which directories Installation accepts as a client root, which relative paths it lets
 * through and how it finds the files that differ from a manifest. The tests use either fresh
 * temporary directories or a prepared tree with links in it. An unsuitable root and a link on the
 * way raise IoError, while a path outside the root or outside the launcher's scope raises
 * InvalidDataError. Messages are compared word for word, so they must change together with those
 * in Installation.
 */
#include "recovery/installation.h"

#include <gtest/gtest.h>

#include "core/errors.h"
#include "platform/file.h"
#include "platform/fs.h"
#include "support/temp_dir.h"

namespace KezaLauncherRecovery {
namespace {

using Keza::Core::InvalidDataError;
using Keza::Core::IoError;
using KezaDistribution::LauncherPackageFile;
using KezaTest::TempDir;
namespace Platform = Keza::Platform;

constexpr char kNotAClientRoot[] =
    "请把自动修复启动程序解压到同时含有 Tundrel 和 Binaries "
    "的游戏客户端目录，再双击打开。";
constexpr char kOutsideRoot[] = "文件超出游戏目录。";
constexpr char kLinkOnTheWay[] = "目录含有链接，请从原始客户端目录运行。";
// The SHA-256 of no bytes at all. It is in upper case and the digest of "abc" below in lower case,
// so a match on both shows that letter case does not count.
constexpr char kEmptyDigest[] =
    "E3B0C44298FC1C149AFBF4C8996FB92427AE41E4649B934CA495991B7852B855";
constexpr char kAbcDigest[] =
    "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";

std::string Fixture(const std::string& rel) {
  return Platform::Join(Platform::FullPath(KEZA_LINK_FIXTURES),
                        KezaTest::NativePath(rel));
}

// Catches only the given error type. Any other exception escapes and fails the test, so a
// comparison of the result checks type and text together.
template <typename Error>
std::string MessageOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const Error& error) {
    return error.what();
  }
  return "(no error)";
}

TEST(InstallationConstruction, RefusesWhatIsNoClientRoot) {
  TempDir noBinaries;
  KezaTest::MakeDirectory(noBinaries / "Tundrel");
  KezaTest::MakeDirectory(noBinaries / "Binaries");
  TempDir tundrelFile;
  KezaTest::WriteFile(tundrelFile / "Tundrel", "");
  KezaTest::MakeDirectory(tundrelFile / "Binaries/Win64");
  const std::string driveRoot = Platform::PathRoot(Platform::FullPath("."));
  // Four ways to fall short: a file system root, a directory with Binaries but no Binaries/Win64,
  // one where Tundrel is a file, and one that does not exist.
  for (const std::string& root : {driveRoot, noBinaries.Path(),
                                  tundrelFile.Path(), noBinaries / "missing"}) {
    // The braces matter: Installation(root); would declare a new variable called root instead of
    // building an object from the path.
    EXPECT_EQ(MessageOf<IoError>([&] { Installation{root}; }), kNotAClientRoot)
        << root;
  }
}

TEST(InstallationConstruction, RefusesRootsReachedThroughLinks) {
  for (const char* root :
       {"client-link", "tundrel-link", "outer-link/client"}) {
    EXPECT_EQ(MessageOf<IoError>([&] { Installation{Fixture(root)}; }),
              kLinkOnTheWay)
        << root;
  }
  // The counterpart to outer-link/client above: without the link in the parent directory the root
  // is accepted. So links above the root count as well.
  EXPECT_NO_THROW(Installation{Fixture("outer/client")});
}

TEST(InstallationConstruction, TrailingSeparatorGivesTheSameRoot) {
  TempDir dir;
  KezaTest::MakeClientRoot(dir);
  const Installation plain(dir.Path());
  // The separator at the end is dropped on construction, so Root() is the same string for both
  // spellings.
  const Installation trailing(dir.Path() + Platform::kSeparator);
  EXPECT_EQ(plain.Root(), dir.Path());
  EXPECT_EQ(trailing.Root(), dir.Path());
  EXPECT_EQ(plain.Stage(), dir / ".keza-file-patch/launcher-recovery.part");
}

class InstallationTest : public ::testing::Test {
 protected:
  InstallationTest() {
    KezaTest::MakeClientRoot(dir_);
    installation_ = std::make_unique<Installation>(dir_.Path());
  }
  TempDir dir_;
  // Held by pointer because the constructor of Installation refuses a directory without the client
  // layout. It can be built only after MakeClientRoot has run in the body above.
  std::unique_ptr<Installation> installation_;
};

TEST_F(InstallationTest, CheckedPathStaysBelowTheRoot) {
  // Splits the root into its parent and its own name, from which the cases build paths to
  // neighbouring directories.
  const std::size_t cut = dir_.Path().find_last_of(Platform::kSeparator);
  const std::string name = dir_.Path().substr(cut + 1);
  std::string upper = name;
  for (char& c : upper) c = static_cast<char>(std::toupper(c));
  const std::string upperRoot = dir_.Path().substr(0, cut + 1) + upper;
  // Windows compares the root ignoring case; Linux's file systems tell
  // "client" and "CLIENT" apart.
  const bool ignoresCase = Platform::PathStartsWith("A", "a");
  // Stands for a thrown error in the table. It is no full path, so it cannot be confused with a
  // real result.
  const std::string refused = "(refused)";
  // The case with "2" after the name guards the prefix check: for a root /t/ab the path becomes
  // /t/ab2/x, which begins with the text "/t/ab" but lies outside. Paths that resolve to the root
  // itself are refused too.
  const struct {
    std::string rel;
    std::string full;
  } cases[] = {
      {"", refused},
      {".", refused},
      {"./", refused},  // the root itself, with a separator after it
      {"x/../", refused},
      {"Tundrel/../", refused},
      {"../x", refused},
      {"../" + name + "2/x", refused},
      {"Binaries/../../x", refused},
      {"../" + upper + "/x.txt",
       ignoresCase ? Platform::FullPath(Platform::Join(upperRoot, "x.txt"))
                   : refused},
      {"Binaries/../Binaries/x.dll", dir_ / "Binaries/x.dll"},
      // Not yet existing components are skipped.
      {"a/b/c.dll", dir_ / "a/b/c.dll"},
  };
  for (const auto& c : cases) {
    std::string full = refused;
    try {
      full = installation_->CheckedPath(c.rel);
    } catch (const InvalidDataError& error) {
      EXPECT_EQ(error.what(), std::string(kOutsideRoot)) << c.rel;
    }
    EXPECT_EQ(full, c.full) << c.rel;
  }
}

TEST(InstallationLinks, CheckedPathRefusesALinkInsideTheRoot) {
  // This root is accepted, since its link lies deeper. CheckedPath finds it while going through
  // the components of the requested path.
  const Installation installation(Fixture("inner-link"));
  EXPECT_EQ(MessageOf<IoError>(
                [&] { installation.CheckedPath("Binaries/linked/x.dll"); }),
            kLinkOnTheWay);
}

TEST(InstallationScope, LauncherPaths) {
  for (const char* path :
       {"Sorvane(盾).exe", "Foo.DLL", "binaries/win64/x.pak",
        "runtimes/win-x64/native/y.dll", "Sorvane(盾).exe.config",
        "LauncherSplashUpdater.exe", "Resources/a.png",
        "LauncherRuntime/Managed/m.dll"}) {
    // Extensions and directory names match in any letter case, as Foo.DLL and binaries/win64 show.
    EXPECT_NO_THROW(Installation::RequireLauncherPath(path)) << path;
  }
  // The launcher's own name must match exactly, so a small "s" is refused. "Binaries/Win64" names
  // the directory and no file in it.
  for (const char* path :
       {"sorvane(盾).exe", "x.exe", "Binaries/Win32/x.dll",
        "Binaries/LauncherVer.ini", "Tundrel/x.pak", "Binaries/Win64"}) {
    EXPECT_EQ(MessageOf<InvalidDataError>(
                  [&] { Installation::RequireLauncherPath(path); }),
              "清单含有登录器范围以外的文件，已停止修复。")
        << path;
  }
}

TEST_F(InstallationTest, MatchesBySizeThenDigest) {
  KezaTest::WriteFile(dir_ / "Binaries/Win64/abc.dll", "abc");
  KezaTest::WriteFile(dir_ / "empty.dll", "");
  KezaTest::MakeDirectory(dir_ / "dir.dll");
  // The directory case uses size 0 and the digest of empty input, so it would match if a directory
  // were taken for an empty file.
  struct Case {
    const char* path;
    std::int64_t bytes;
    const char* digest;
    bool matches;
  } cases[] = {
      {"Binaries/Win64/abc.dll", 3, kAbcDigest, true},  // listed in lower case
      {"Binaries/Win64/abc.dll", 4, kAbcDigest, false},
      {"Binaries/Win64/abc.dll", 3, kEmptyDigest, false},
      {"empty.dll", 0, kEmptyDigest, true},
      {"dir.dll", 0, kEmptyDigest, false},  // a directory in its place
      {"missing.dll", 3, kAbcDigest, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(
        installation_->Matches(LauncherPackageFile(c.path, c.bytes, c.digest)),
        c.matches)
        << c.path << " " << c.bytes;
  }
}

TEST_F(InstallationTest, DifferencesKeepManifestOrderAndPassSharingErrors) {
  KezaTest::WriteFile(dir_ / "a.dll", "abc");
  KezaTest::WriteFile(dir_ / "b.dll", "abc");
  auto files = std::make_shared<KezaDistribution::PackageFileList>();
  // The size is right and the digest is not. The list runs b, a, c, so a result sorted by name
  // could not pass for manifest order: b differs, a matches and c is missing.
  files->push_back(std::make_shared<LauncherPackageFile>("b.dll", 3, "00"));
  files->push_back(
      std::make_shared<LauncherPackageFile>("a.dll", 3, kAbcDigest));
  files->push_back(
      std::make_shared<LauncherPackageFile>("c.dll", 1, kAbcDigest));
  const KezaDistribution::LauncherManifest manifest(1, "1.0", "Sorvane(盾).exe",
                                                    kAbcDigest, kAbcDigest, 1,
                                                    "http://x/", {}, files);
  const auto differences = installation_->Differences(manifest);
  ASSERT_EQ(differences.size(), 2u);
  // Compares pointers: the result holds the manifest's own entries, not copies.
  EXPECT_EQ(differences[0], (*files)[0]);
  EXPECT_EQ(differences[1], (*files)[2]);

  // Held for writing elsewhere: the right size is read and fails with 32; a
  // wrong size is reported without opening the file.
  auto held = Platform::OpenOrCreateExclusive(dir_ / "a.dll");
  try {
    installation_->Differences(manifest);
    FAIL() << "read a file held without sharing";
  } catch (const IoError& error) {
    EXPECT_EQ(error.Win32Error(), 32u);
  }
  EXPECT_FALSE(
      installation_->Matches(LauncherPackageFile("a.dll", 2, kAbcDigest)));

  auto none = std::make_shared<KezaDistribution::PackageFileList>();
  none->push_back((*files)[1]);
  // Lets go of a.dll before the last check, which has to read it. With the handle still open,
  // Differences would fail with 32 again instead of returning an empty list.
  held.reset();
  EXPECT_TRUE(installation_
                  ->Differences(KezaDistribution::LauncherManifest(
                      1, "1.0", "x.exe", kAbcDigest, kAbcDigest, 1, "http://x/",
                      {}, none))
                  .empty());
}

}  // namespace
}  // namespace KezaLauncherRecovery
