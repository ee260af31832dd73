/*
 * Runs Installation::Apply on prepared zip archives inside temporary client directories and then
 * looks at what is on disk. The tests take a manifest or an index from the text file that goes
 * with the archive, pick a write list from it and pass both to Apply along with the opened
 * archive. Apply first compares the archive with the full manifest list, then extracts and checks
 * the files of the write list one at a time, the launcher last. A failure in the first step leaves
 * the directory untouched. A failure in the second keeps the files already written, leaves the
 * failing target as it was and removes the stage file.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "core/errors.h"
#include "core/stream.h"
#include "core/zip.h"
#include "recovery/installation.h"
#include "recovery/stage_fixture.h"
#include "support/test_archives.h"

namespace KezaLauncherRecovery {
namespace {

using Keza::Core::InvalidDataError;
using KezaDistribution::PackageFilePtr;
using KezaTest::Exists;

// These texts are compared with error.what() byte for byte, so they must change together with the
// ones that Apply throws. Each stands for a different check, which lets a test tell which one
// stopped the run.
constexpr char kListMismatch[] = "压缩包文件清单与签名不符。";
constexpr char kEndedEarly[] = "压缩包文件提前结束。";
constexpr char kDigestFailed[] = "修复文件 SHA-256 校验失败。";
constexpr char kLauncher[] = "Sorvane(盾).exe";

// An opened launcher package: the archive bytes and a reader over them.
struct Package {
  explicit Package(const std::string& name)
      : stream(Load(name + ".zip")), archive(stream) {}

  static std::vector<std::uint8_t> Load(const std::string& file) {
    std::ifstream in(KezaTest::ArchivePath(file), std::ios::binary);
    // A missing archive is reported here with its name. The check does not stop the function,
    // which then returns no bytes.
    EXPECT_TRUE(in) << file;
    return {std::istreambuf_iterator<char>(in), {}};
  }

  // The stream must stay declared before the archive: members are built in this order, and the
  // archive is built over the stream.
  Keza::Core::MemoryStream stream;
  Keza::Core::ZipArchive archive;
};

// Gives each test its own client directory and an Installation on it. The client is declared first
// because the installation is built from its path.
class ApplyPackage : public testing::Test {
 protected:
  KezaTest::ClientRoot client;
  Installation installation{client.Path()};

  // The files of the package's list, by path.
  static PackageFilePtr File(const KezaDistribution::LauncherManifest& m,
                             const std::string& path) {
    // Returns the list's own pointer. When nothing matches, the failure is recorded but the caller
    // goes on with a null pointer.
    for (const auto& file : *m.Files())
      if (file->Path() == path) return file;
    ADD_FAILURE() << "not listed: " << path;
    return nullptr;
  }

  // Compares the file on disk with the size and the digest in its list entry, so the tests need no
  // second copy of the expected content.
  void ExpectWritten(const PackageFilePtr& file) {
    const std::string bytes = KezaTest::ReadBytes(client.At(*file->Path()));
    EXPECT_EQ(static_cast<std::int64_t>(bytes.size()), file->Bytes())
        << *file->Path();
    Keza::Core::MemoryStream stream(
        std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
    EXPECT_TRUE(Installation::HashMatches(stream, file->Sha256()))
        << *file->Path();
  }

  // Nothing but the directories that the fixture made.
  void ExpectNothingWritten() {
    // A set, because a directory iterator promises no order.
    std::set<std::string> found;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(
             KezaTest::U8Path(client.Path()))) {
      // The generic form uses "/" on both platforms, which lets one set of expected names serve
      // both.
      const auto relative = std::filesystem::relative(
                                entry.path(), KezaTest::U8Path(client.Path()))
                                .generic_u8string();
      // Copies character by character because generic_u8string returns a char8_t string from C++20
      // on, and that does not convert to std::string.
      found.emplace(relative.begin(), relative.end());
    }
    // The directory for the stage file is there from the start, so it is no sign that Apply wrote
    // something.
    EXPECT_EQ(found,
              (std::set<std::string>{"Tundrel", "Binaries", "Binaries/Win64",
                                     ".keza-file-patch"}));
  }

  void ExpectNoStage() { EXPECT_FALSE(Exists(client.Stage())); }
};

TEST_F(ApplyPackage, WritesEveryListedFileOfEitherTool) {
  for (const char* name : {"package", "package-python"}) {
    SCOPED_TRACE(name);
    // A new root for each archive, so that files left by the first cannot pass for output of the
    // second.
    KezaTest::ClientRoot root;
    Installation target(root.Path());
    Package package(name);
    const auto manifest = KezaTest::ManifestFor(std::string(name) + ".txt");
    target.Apply(package.archive, *manifest, *manifest->Files());
    for (const auto& file : *manifest->Files()) {
      const std::string bytes = KezaTest::ReadBytes(root.At(*file->Path()));
      EXPECT_EQ(static_cast<std::int64_t>(bytes.size()), file->Bytes());
    }
    EXPECT_EQ(KezaTest::ReadBytes(root.At("Resources/empty.txt")), "");
    EXPECT_FALSE(Exists(root.Stage()));
  }
}

// The launcher goes last, the others keep their order: a failure at one
// file shows which were written before it.
struct OrderCase {
  const char* name;
  // The order in which the paths are handed to Apply, not the order in which they get written.
  std::vector<std::string> writeList;
  std::vector<std::string> written;  // before the failing "Resources/b.dat"
};
// GoogleTest finds this by its name and uses it to show the parameter; without it the struct would
// be printed as raw bytes. The same holds for the other PrintTo functions below.
void PrintTo(const OrderCase& c, std::ostream* os) { *os << c.name; }

// ApplyPackage already derives from testing::Test, so only the parameter interface is added.
// TestWithParam would bring in a second Test base.
class ApplyOrder : public ApplyPackage,
                   public testing::WithParamInterface<OrderCase> {};

TEST_P(ApplyOrder, LauncherComesLast) {
  Package package("package");
  const auto manifest = KezaTest::ManifestFor("package.txt");
  std::vector<PackageFilePtr> writeList;
  for (const auto& path : GetParam().writeList)
    writeList.push_back(File(*manifest, path));
  // A directory where b.dat belongs makes its write fail.
  std::filesystem::create_directories(
      KezaTest::U8Path(client.At("Resources/b.dat")));
  EXPECT_THROW(installation.Apply(package.archive, *manifest, writeList),
               Keza::Core::IoError);
  for (const auto& path : GetParam().writeList) {
    // The directory made above exists at this path whatever Apply does, so looking for it would
    // prove nothing.
    if (path == "Resources/b.dat") continue;
    // The count is 0 or 1 here and becomes false or true.
    const bool expected =
        std::count(GetParam().written.begin(), GetParam().written.end(), path);
    EXPECT_EQ(Exists(client.At(path)), expected) << path;
    if (expected) {
      ExpectWritten(File(*manifest, path));
    }
  }
  ExpectNoStage();
}

// In "LauncherBetween" the launcher moves to the end, giving a.dll, b.dat, c.dll, launcher. The
// write of b.dat fails, so a.dll alone is on disk. In "LauncherFirst" the order becomes c.dll,
// b.dat, launcher, and c.dll alone remains.
INSTANTIATE_TEST_SUITE_P(
    Lists, ApplyOrder,
    testing::Values(
        OrderCase{"LauncherFirst",
                  {kLauncher, "c.dll", "Resources/b.dat"},
                  {"c.dll"}},
        OrderCase{
            "LauncherBetween",
            {"Binaries/Win64/a.dll", kLauncher, "Resources/b.dat", "c.dll"},
            {"Binaries/Win64/a.dll"}},
        OrderCase{"FailingFirst", {"Resources/b.dat", "c.dll", kLauncher}, {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ApplyPackage, LauncherFirstInTheListIsWrittenAfterTheOthers) {
  Package package("package");
  const auto manifest = KezaTest::ManifestFor("package.txt");
  installation.Apply(package.archive, *manifest,
                     {File(*manifest, kLauncher), File(*manifest, "c.dll"),
                      File(*manifest, "Resources/b.dat")});
  for (const char* path : {kLauncher, "c.dll", "Resources/b.dat"})
    ExpectWritten(File(*manifest, path));
  // This file is in the archive and in the manifest but not on the write list, so it must not
  // appear.
  EXPECT_FALSE(Exists(client.At("Binaries/Win64/a.dll")));
  ExpectNoStage();
}

// The archive must hold exactly the listed files before anything is
// written; the write list itself is fine in every case.
enum class Fault { kNone, kSizeOfAnother, kOneFewer, kOneMore };

// The archive name also selects the index from which the file list is built. The fault is then
// applied to that list, while kNone leaves the mismatch to the archive itself.
struct ListCase {
  const char* name;
  const char* archive;
  Fault fault;
  bool duplicate;  // the duplicate-key error, not invalid data
};
void PrintTo(const ListCase& c, std::ostream* os) { *os << c.name; }

class ApplyList : public ApplyPackage,
                  public testing::WithParamInterface<ListCase> {};

TEST_P(ApplyList, MismatchFailsBeforeAnyWrite) {
  const ListCase& c = GetParam();
  Package package(c.archive);
  auto files = std::make_shared<KezaDistribution::PackageFileList>();
  for (const auto& file : KezaTest::ReadIndex(std::string(c.archive) + ".txt"))
    files->push_back(KezaTest::PackageFile(file));
  // Path and digest stay right and the size is off by one. This shows that sizes are compared for
  // the whole list, not just for the files about to be written.
  if (c.fault == Fault::kSizeOfAnother) {
    const auto& a = *(*files)[0];  // not on the write list
    (*files)[0] = std::make_shared<const KezaDistribution::LauncherPackageFile>(
        a.Path(), a.Bytes() + 1, a.Sha256());
  } else if (c.fault == Fault::kOneFewer) {
    // Now the archive holds an entry that the list lacks. The next case is the reverse, a listed
    // file that the archive lacks.
    files->erase(files->begin());
  } else if (c.fault == Fault::kOneMore) {
    files->push_back(
        std::make_shared<const KezaDistribution::LauncherPackageFile>(
            "Resources/more.dat", 0, std::string(64, '0')));
  }
  const KezaDistribution::LauncherManifest manifest(
      1, "1.2.3.4", kLauncher, std::nullopt, std::string(64, 'a'), 0,
      std::nullopt, {}, files);
  // c.dll can be found in every case, since the faults touch the first entry or add one at the
  // end.
  const std::vector<PackageFilePtr> writeList = {File(manifest, "c.dll")};
  // The comparison must fail even when there is nothing to write, so it cannot depend on the write
  // list.
  for (const bool emptyWriteList : {false, true}) {
    SCOPED_TRACE(emptyWriteList ? "empty write list" : "write list c.dll");
    const std::vector<PackageFilePtr> list =
        emptyWriteList ? std::vector<PackageFilePtr>{} : writeList;
    // The archive with the duplicate name was opened above without an error. Apply is what rejects
    // it, with a different exception type.
    if (c.duplicate) {
      EXPECT_THROW(installation.Apply(package.archive, manifest, list),
                   Keza::Core::ArgumentError);
    } else {
      try {
        installation.Apply(package.archive, manifest, list);
        ADD_FAILURE() << "no error";
      } catch (const InvalidDataError& error) {
        EXPECT_STREQ(error.what(), kListMismatch);
      }
    }
  }
  // Checked once after both runs, so it covers the empty write list and the one with c.dll.
  ExpectNothingWritten();
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ApplyList,
    testing::Values(
        ListCase{"ExtraDirectoryEntry", "package-extra-directory", Fault::kNone,
                 false},
        ListCase{"Backslashes", "package-backslash", Fault::kNone, false},
        ListCase{"OtherCase", "package-case", Fault::kNone, false},
        ListCase{"LegacyCodePageName", "package-gbk", Fault::kNone, false},
        ListCase{"DuplicateName", "package-duplicate", Fault::kNone, true},
        ListCase{"SizeOfAnotherFile", "package", Fault::kSizeOfAnother, false},
        ListCase{"OneFileFewer", "package", Fault::kOneFewer, false},
        ListCase{"OneFileMore", "package", Fault::kOneMore, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ApplyPackage, EmptyWriteListWritesNothing) {
  Package package("package");
  const auto manifest = KezaTest::ManifestFor("package.txt");
  // An empty write list is valid when the archive matches the manifest: Apply returns without an
  // error.
  installation.Apply(package.archive, *manifest, {});
  ExpectNothingWritten();
}

TEST_F(ApplyPackage, WriteListPathMissingFromTheArchiveIsAMissingKey) {
  Package package("package");
  const auto manifest = KezaTest::ManifestFor("package.txt");
  // An entry that neither the manifest nor the archive knows. Apply compares those two with each
  // other, so this one passes that step and fails only when its turn to be extracted comes, after
  // c.dll.
  const auto other =
      std::make_shared<const KezaDistribution::LauncherPackageFile>(
          "Resources/other.dat", 0, std::string(64, '0'));
  EXPECT_THROW(installation.Apply(package.archive, *manifest,
                                  {File(*manifest, "c.dll"), other}),
               Keza::Core::MissingKeyError);
  ExpectWritten(File(*manifest, "c.dll"));  // no rollback
  ExpectNoStage();
}

// Entry data that does not give exactly the listed bytes.
struct DataCase {
  const char* name;
  const char* archive;
  const char* path;
  const char* message;  // null: the reader's own message
};
void PrintTo(const DataCase& c, std::ostream* os) { *os << c.name; }

class ApplyData : public ApplyPackage,
                  public testing::WithParamInterface<DataCase> {};

TEST_P(ApplyData, FailsAndLeavesTheTarget) {
  const DataCase& c = GetParam();
  Package package(c.archive);
  const auto manifest = KezaTest::ManifestFor(std::string(c.archive) + ".txt");
  // Puts a known content at the target, so that a replacement made before the data was fully
  // checked would show.
  KezaTest::WriteBytes(client.At(c.path), "old");
  try {
    installation.Apply(package.archive, *manifest, {File(*manifest, c.path)});
    ADD_FAILURE() << "no error";
  } catch (const InvalidDataError& error) {
    if (c.message) {
      EXPECT_STREQ(error.what(), c.message);
    } else {
      // The text comes from the zip reader and is not fixed here. It is enough that the error is
      // none of Apply's own three.
      for (const char* ours : {kListMismatch, kEndedEarly, kDigestFailed})
        EXPECT_STRNE(error.what(), ours);
    }
  }
  EXPECT_EQ(KezaTest::ReadBytes(client.At(c.path)), "old");
  ExpectNoStage();
}

// The first two archives agree with their lists on names and sizes, so they get past the
// comparison and fail while the data is read. Surplus data shows up as a wrong digest, and data
// that runs out before the listed size as an early end.
INSTANTIATE_TEST_SUITE_P(
    Cases, ApplyData,
    testing::Values(
        // 1,000 bytes stored, 990 recorded and listed: more data follows.
        DataCase{"StoredDataGoesOn", "package-stored-longer", "c.dll",
                 kDigestFailed},
        DataCase{"DeflateDataEndsEarly", "package-deflate-short",
                 "Binaries/Win64/a.dll", kEndedEarly},
        DataCase{"UnsupportedMethod", "package-bzip2", "c.dll", nullptr}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ApplyPackage, EmptyFileNeedsTheDigestOfEmptyInput) {
  Package package("package");
  const auto manifest = KezaTest::ManifestFor("package.txt");
  installation.Apply(package.archive, *manifest,
                     {File(*manifest, "Resources/empty.txt")});
  EXPECT_EQ(KezaTest::ReadBytes(client.At("Resources/empty.txt")), "");

  // Removed so that the second run would have to create the file again; its absence at the end
  // then shows that nothing was put in place.
  std::filesystem::remove(KezaTest::U8Path(client.At("Resources/empty.txt")));
  // The manifest still carries the right digest and only this write list entry has a wrong one.
  // The failure shows that the data is checked against the entry passed in the write list, even
  // for zero bytes.
  const auto wrong =
      std::make_shared<const KezaDistribution::LauncherPackageFile>(
          "Resources/empty.txt", 0, std::string(64, '0'));
  try {
    installation.Apply(package.archive, *manifest, {wrong});
    ADD_FAILURE() << "no error";
  } catch (const InvalidDataError& error) {
    EXPECT_STREQ(error.what(), kDigestFailed);
  }
  EXPECT_FALSE(Exists(client.At("Resources/empty.txt")));
  ExpectNoStage();
}

TEST_F(ApplyPackage, ThirdOfFiveFailingKeepsTheFirstTwo) {
  Package package("package");
  const auto listed = KezaTest::ReadIndex("package.txt");
  // ASSERT, because the test goes on to use indexes 2 to 4.
  ASSERT_EQ(listed.size(), 5u);
  auto files = std::make_shared<KezaDistribution::PackageFileList>();
  for (const auto& file : listed) files->push_back(KezaTest::PackageFile(file));
  // The third file's digest is wrong (its size still matches).
  (*files)[2] = std::make_shared<const KezaDistribution::LauncherPackageFile>(
      listed[2].path, listed[2].bytes, std::string(64, 'F'));
  const KezaDistribution::LauncherManifest manifest(
      1, "1.2.3.4", kLauncher, std::nullopt, std::string(64, 'a'), 0,
      std::nullopt, {}, files);
  KezaTest::WriteBytes(client.At(listed[2].path), "old third");
  try {
    // The whole list is written, in list order apart from the launcher. The checks by index below
    // hold only while the launcher is not among the first three entries of package.txt, since
    // Apply moves it to the end.
    installation.Apply(package.archive, manifest, *files);
    ADD_FAILURE() << "no error";
  } catch (const InvalidDataError& error) {
    EXPECT_STREQ(error.what(), kDigestFailed);
  }
  ExpectWritten((*files)[0]);
  ExpectWritten((*files)[1]);
  EXPECT_EQ(KezaTest::ReadBytes(client.At(listed[2].path)), "old third");
  // The run stops at the first error, so the fourth and fifth files are not attempted.
  EXPECT_FALSE(Exists(client.At(listed[3].path)));
  EXPECT_FALSE(Exists(client.At(listed[4].path)));
  ExpectNoStage();
}

}  // namespace
}  // namespace KezaLauncherRecovery
