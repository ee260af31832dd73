/*
 * Checks how Installation puts a file into a client directory: the bytes go to a stage in
 * .keza-file-patch first and reach the target by a move or a replace, so a failure leaves the old
 * target and no stage. StagedWrite gives a test its own client root and an Installation on it;
 * Content and Pattern supply writers and bytes, and ExpectNoStage closes many of the tests. The
 * parameterised RecordFile suite covers the small text files that Record rewrites only when their
 * content differs. The last tests run RecordVerifiedPackage, which records the version before the
 * digest.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/errors.h"
#include "core/text.h"
#include "platform/file.h"
#include "platform/fs.h"
#include "recovery/installation.h"
#include "recovery/stage_fixture.h"

namespace KezaLauncherRecovery {
namespace {

using Keza::Core::InvalidDataError;
using Keza::Core::IoError;
using KezaTest::Exists;
using KezaTest::ReadBytes;
using KezaTest::WriteBytes;

// The lambda captures the bytes by value, so a writer built from a temporary, as in
// Content("new"), still has its data when WriteAtomically calls it.
Installation::Writer Content(const std::string& bytes) {
  return [bytes](Keza::Core::Stream& stage) {
    stage.Write(reinterpret_cast<const std::uint8_t*>(bytes.data()),
                bytes.size());
  };
}

// Unsigned arithmetic wraps, and the cast keeps the low 8 bits. With i * 7 alone the bytes would
// repeat after 256; the i / 251 term breaks this. For seed 'a' (97), byte 0 is 97 but byte 256 is
// 97 + 1792 + 1, which is 98 modulo 256, so a block written at the wrong offset can show up.
std::string Pattern(std::size_t size, char seed) {
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; ++i)
    bytes[i] = static_cast<char>(seed + i * 7 + i / 251);
  return bytes;
}

// The order is whatever the file system gives, so callers compare only with an empty list or a
// single name. A missing directory makes the iterator throw, which fails the test.
std::vector<std::string> Listing(const std::string& directory) {
  std::vector<std::string> names;
  for (const auto& entry :
       std::filesystem::directory_iterator(KezaTest::U8Path(directory))) {
    const auto name = entry.path().filename().u8string();
    names.emplace_back(name.begin(), name.end());
  }
  return names;
}

class StagedWrite : public testing::Test {
 protected:
  KezaTest::ClientRoot client;
  Installation installation{client.Path()};

  // An empty work directory also rules out leftovers under names other than the stage's. The
  // directory itself must still exist, because Listing throws otherwise, so tests that remove it
  // call this before the removal or not at all.
  void ExpectNoStage() {
    EXPECT_FALSE(Exists(client.Stage()));
    EXPECT_TRUE(Listing(client.At(".keza-file-patch")).empty());
  }
};

TEST_F(StagedWrite, MovesIntoANewDirectoryChain) {
  const std::string content = Pattern(300000, 'a');
  installation.WriteAtomically("Resources/deep/er/new.bin", Content(content));
  EXPECT_TRUE(ReadBytes(client.At("Resources/deep/er/new.bin")) == content);
  ExpectNoStage();
}

TEST_F(StagedWrite, ReplacesAnExistingTargetWithoutABackup) {
  WriteBytes(client.At("Binaries/Win64/x.dll"), Pattern(5000, 'o'));
  installation.WriteAtomically("Binaries/Win64/x.dll", Content("new"));
  EXPECT_EQ(ReadBytes(client.At("Binaries/Win64/x.dll")), "new");
  EXPECT_EQ(Listing(client.At("Binaries/Win64")),
            std::vector<std::string>{"x.dll"});
  ExpectNoStage();
}

TEST_F(StagedWrite, PathsBeyond260CharactersWork) {
  // Starts at 9 characters and grows by 41 a round: after seven rounds it has 296, so an eighth
  // runs and gives 337. The file name brings it to 346, past 260 even without the root in front.
  std::string relative = "Resources";
  while (relative.size() < 300) relative += "/" + std::string(40, 'd');
  relative += "/long.dat";
  installation.WriteAtomically(relative, Content("first"));   // a move
  installation.WriteAtomically(relative, Content("second"));  // a replace
  const KezaDistribution::LauncherPackageFile entry(
      relative, 6,
      "16367AACB67A4A017C8DA8AB95682CCB390863780F7114DDA0A0E0C55644C7C4");
  EXPECT_TRUE(installation.Matches(entry));
  ExpectNoStage();
}

TEST_F(StagedWrite, WriterGetsTheEmptyUnsharedStageWhileTheTargetWaits) {
  WriteBytes(client.At("c.dll"), "old");
  installation.WriteAtomically("c.dll", [&](Keza::Core::Stream& stage) {
    EXPECT_EQ(stage.Position(), 0);
    EXPECT_EQ(stage.Length(), 0);
    Content("fresh content")(stage);
    stage.Seek(0);
    // The buffer is larger than the 13 bytes of "fresh content", so a read of 13 also shows that
    // nothing follows them.
    std::uint8_t back[32];
    EXPECT_EQ(stage.Read(back, sizeof back), 13u);
    // The writer is still running here, so the old bytes show that the target is not touched
    // before it returns.
    EXPECT_EQ(ReadBytes(client.At("c.dll")), "old");
    // Nobody else may open the stage meanwhile.
    try {
      Keza::Platform::OpenForReading(client.Stage());
      ADD_FAILURE() << "the stage could be opened";
    } catch (const IoError& error) {
      EXPECT_EQ(error.Win32Error(), Keza::Core::kErrorSharingViolation);
    }
  });
  EXPECT_EQ(ReadBytes(client.At("c.dll")), "fresh content");
  ExpectNoStage();
}

TEST_F(StagedWrite, RemovesAStageLeftByAnEarlierRun) {
  // The old stage is far longer than the 4 bytes of "mine", so reusing it without emptying it
  // would leave a tail of the pattern in the target.
  WriteBytes(client.Stage(), Pattern(10000, 'x'));
  installation.WriteAtomically("c.dll", Content("mine"));
  EXPECT_EQ(ReadBytes(client.At("c.dll")), "mine");
  ExpectNoStage();

  WriteBytes(client.Stage(), "left over");
  installation.ClearStage();
  ExpectNoStage();
  installation.ClearStage();  // nothing to remove is fine
}

TEST_F(StagedWrite, FailingWriterLeavesTheTargetAndNoStage) {
  // Both rounds share one client root, so the missing case must come first: the second round
  // creates the target, and nothing removes it.
  for (const bool targetExists : {false, true}) {
    SCOPED_TRACE(targetExists ? "target exists" : "target missing");
    const std::string target = client.At("Resources/r.dat");
    if (targetExists) WriteBytes(target, "old");
    try {
      installation.WriteAtomically(
          "Resources/r.dat", [](Keza::Core::Stream& stage) {
            // These bytes go to the stage before the throw, so the cleanup is tested on a stage
            // that has been written to, not on an empty one.
            Content(Pattern(100000, 'p'))(stage);
            throw InvalidDataError("压缩包文件提前结束。");
          });
      ADD_FAILURE() << "the writer's error was lost";
    } catch (const InvalidDataError& error) {
      EXPECT_STREQ(error.what(), "压缩包文件提前结束。");
    }
    EXPECT_EQ(Exists(target), targetExists);
    if (targetExists) {
      EXPECT_EQ(ReadBytes(target), "old");
    }
    ExpectNoStage();
  }
}

TEST_F(StagedWrite, DirectoryAtTheTargetStaysAndTheStageGoes) {
  std::filesystem::create_directories(
      KezaTest::U8Path(client.At("Resources/x.dll")));
  EXPECT_THROW(installation.WriteAtomically("Resources/x.dll", Content("x")),
               IoError);
  EXPECT_TRUE(std::filesystem::is_directory(
      KezaTest::U8Path(client.At("Resources/x.dll"))));
  ExpectNoStage();
}

TEST_F(StagedWrite, MissingWorkDirectoryFailsBeforeAnyFileIsMade) {
  std::filesystem::remove_all(KezaTest::U8Path(client.At(".keza-file-patch")));
  for (int attempt = 0; attempt < 2; ++attempt) {
    try {
      if (attempt == 0) {
        installation.ClearStage();
      } else {
        installation.WriteAtomically("Resources/new.dat", Content("x"));
      }
      ADD_FAILURE() << "no error";
    } catch (const IoError& error) {
      // Both calls report the missing work directory. A missing stage inside an existing directory
      // is different: ClearStage accepts that in RemovesAStageLeftByAnEarlierRun.
      EXPECT_EQ(error.Win32Error(), Keza::Core::kErrorPathNotFound);
    }
  }
  EXPECT_FALSE(Exists(client.At("Resources/new.dat")));
  EXPECT_FALSE(Exists(client.At(".keza-file-patch")));
}

TEST_F(StagedWrite, TargetHeldOpenIsASharingViolation) {
  WriteBytes(client.At("c.dll"), "old");
  {
    const auto holder = Keza::Platform::OpenForReading(client.At("c.dll"));
    try {
      installation.WriteAtomically("c.dll", Content("new"));
      ADD_FAILURE() << "no error";
    } catch (const IoError& error) {
      EXPECT_EQ(error.Win32Error(), Keza::Core::kErrorSharingViolation);
    }
  }
  EXPECT_EQ(ReadBytes(client.At("c.dll")), "old");
  ExpectNoStage();
}

TEST_F(StagedWrite, PathsOutsideTheRootOrThroughALinkAreRefused) {
  EXPECT_THROW(installation.WriteAtomically("../outside.txt", Content("x")),
               InvalidDataError);
  EXPECT_THROW(installation.Record("../outside.txt", "x"), InvalidDataError);
  EXPECT_FALSE(Exists(client.Path() + "/../outside.txt"));

  // A client (made from the Linux side, so Wine sees a reparse point) whose
  // "Binaries/linked" links to its "Tundrel": refused before anything is
  // made or written.
  const std::string linked = std::string(KEZA_LINK_FIXTURES) + "/inner-link";
  Installation withLink(linked);
  for (const bool record : {false, true}) {
    try {
      if (record) {
        withLink.Record("Binaries/linked/new.dat", "1.2.3.4");
      } else {
        withLink.WriteAtomically("Binaries/linked/new.dat", Content("x"));
      }
      ADD_FAILURE() << "no error";
    } catch (const IoError& e) {
      EXPECT_STREQ(e.what(), "目录含有链接，请从原始客户端目录运行。");
    }
  }
  // Looks in the directory the link leads to, where a write that followed the link would have
  // landed.
  EXPECT_FALSE(Exists(linked + "/Tundrel/new.dat"));
}

TEST_F(StagedWrite, MoveNeverOverwritesAndNamesAMissingSource) {
  WriteBytes(client.At("a.dat"), "a");
  WriteBytes(client.At("b.dat"), "b");
  EXPECT_THROW(
      Keza::Platform::MoveFileNoReplace(client.At("a.dat"), client.At("b.dat")),
      IoError);
  EXPECT_EQ(ReadBytes(client.At("a.dat")), "a");
  EXPECT_EQ(ReadBytes(client.At("b.dat")), "b");
  try {
    Keza::Platform::MoveFileNoReplace(client.At("none.dat"),
                                      client.At("c.dat"));
    ADD_FAILURE() << "no error";
  } catch (const IoError& error) {
    EXPECT_EQ(error.Win32Error(), Keza::Core::kErrorFileNotFound);
    EXPECT_NE(std::string(error.what()).find("none.dat"), std::string::npos);
  }
}

// Record: an existing file whose trimmed text equals the value, ignoring
// case, is left alone. The work directory is removed for the cases that must
// not write, so any write attempt would fail.
struct RecordCase {
  const char* name;
  std::optional<std::string> existing;
  std::string value;
  bool writes;
};
void PrintTo(const RecordCase& c, std::ostream* os) { *os << c.name; }

class RecordFile : public testing::TestWithParam<RecordCase> {};

TEST_P(RecordFile, WritesOnlyWhenTheContentDiffers) {
  const RecordCase& c = GetParam();
  KezaTest::ClientRoot client;
  Installation installation(client.Path());
  const std::string path = client.At("Binaries/LauncherVer.ini");
  if (c.existing) WriteBytes(path, *c.existing);
  if (!c.writes) {
    std::filesystem::remove_all(
        KezaTest::U8Path(client.At(".keza-file-patch")));
  }
  installation.Record("Binaries/LauncherVer.ini", c.value);
  // A write stores the value with a CRLF. Otherwise the file must keep its exact bytes, marks,
  // blanks and letter case included.
  EXPECT_EQ(ReadBytes(path), c.writes ? c.value + "\r\n" : *c.existing);
}

using namespace std::string_literals;
const std::string kDigest =
    "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";

INSTANTIATE_TEST_SUITE_P(
    Cases, RecordFile,
    testing::Values(
        RecordCase{"Missing", std::nullopt, "1.2.3.4", true},
        RecordCase{"NoLineEnd", "1.2.3.4", "1.2.3.4", false},
        RecordCase{"SameLine", "1.2.3.4\r\n", "1.2.3.4", false},
        RecordCase{"TwoLineEnds", "1.2.3.4\r\n\r\n", "1.2.3.4", false},
        RecordCase{"Utf8Mark",
                   "\xEF\xBB\xBF"
                   "1.2.3.4\r\n",
                   "1.2.3.4", false},
        RecordCase{"Utf16Mark",
                   "\xFF\xFE"
                   "1\0.\0"
                   "2\0\r\0\n\0"s,
                   "1.2", false},
        RecordCase{"SurroundingWhiteSpace", " \t1.2.3.4 \n", "1.2.3.4", false},
        RecordCase{"LowerCaseDigest", kDigest + "\r\n",
                   Keza::Core::ToUpperInvariant(kDigest), false},
        RecordCase{"Exactly1024Bytes", "1.2.3.4" + std::string(1017, ' '),
                   "1.2.3.4", false},
        RecordCase{"Over1024Bytes", "1.2.3.4" + std::string(1018, ' '),
                   "1.2.3.4", true},
        RecordCase{"OtherVersion", "1.2.3.5\r\n", "1.2.3.4", true},
        RecordCase{"Empty", "", "1.2.3.4", true},
        RecordCase{"InvalidUtf8", "1.2.3.\xFF\r\n", "1.2.3.4", true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(StagedWrite, RecordReadFailureWritesNothing) {
  const std::string path = client.At("Binaries/LauncherVer.ini");
  WriteBytes(path, "1.0");
  {
    // The exclusive handle makes Record's read fail. That error must reach the caller; treating it
    // as differing content would lead to a write.
    const auto holder = Keza::Platform::OpenOrCreateExclusive(path);
    try {
      installation.Record("Binaries/LauncherVer.ini", "1.2.3.4");
      ADD_FAILURE() << "no error";
    } catch (const IoError& error) {
      EXPECT_EQ(error.Win32Error(), Keza::Core::kErrorSharingViolation);
    }
  }
  EXPECT_EQ(ReadBytes(path), "1.0");
  ExpectNoStage();
}

KezaDistribution::LauncherManifest Manifest(const std::string& version,
                                            const std::string& digest) {
  return KezaDistribution::LauncherManifest(1, version, "Sorvane(盾).exe",
                                            std::nullopt, digest, 0,
                                            std::nullopt, {}, nullptr);
}

TEST_F(StagedWrite, FreshClientGetsBothRecordFiles) {
  installation.RecordVerifiedPackage(Manifest("1.2.3.4", kDigest));
  EXPECT_EQ(ReadBytes(client.At("Binaries/LauncherVer.ini")), "1.2.3.4\r\n");
  const std::string digest =
      ReadBytes(client.At("Binaries/LauncherPackage.sha256"));
  EXPECT_EQ(digest.size(), 66u);
  EXPECT_EQ(digest, Keza::Core::ToUpperInvariant(kDigest) + "\r\n");
  ExpectNoStage();

  // Up to date: nothing is written, so no work directory is needed.
  std::filesystem::remove_all(KezaTest::U8Path(client.At(".keza-file-patch")));
  // The first run got the digest in lower case and this one gets it in upper case; it must still
  // count as equal to the record.
  installation.RecordVerifiedPackage(
      Manifest("1.2.3.4", Keza::Core::ToUpperInvariant(kDigest)));
}

TEST_F(StagedWrite, VersionFailureLeavesTheDigestUnwritten) {
  // A directory in the version file's place makes that step fail. If the digest were recorded
  // first, its file would exist afterwards and vouch for a package whose version was never
  // recorded.
  std::filesystem::create_directories(
      KezaTest::U8Path(client.At("Binaries/LauncherVer.ini")));
  EXPECT_THROW(installation.RecordVerifiedPackage(Manifest("1.2.3.4", kDigest)),
               IoError);
  EXPECT_FALSE(Exists(client.At("Binaries/LauncherPackage.sha256")));
  ExpectNoStage();
}

}  // namespace
}  // namespace KezaLauncherRecovery
