#include "core/zip.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core/errors.h"
#include "core/text.h"
#include "platform/sha256.h"
#include "support/test_archives.h"

namespace Keza::Core {
namespace {

std::vector<std::uint8_t> Load(const std::string& name) {
  std::ifstream in(KezaTest::ArchivePath(name), std::ios::binary);
  EXPECT_TRUE(in) << name;
  return {std::istreambuf_iterator<char>(in), {}};
}

std::string ReadAll(Stream& stream, std::size_t chunk) {
  std::string data;
  std::vector<std::uint8_t> buffer(chunk);
  for (;;) {
    const std::size_t n = stream.Read(buffer.data(), buffer.size());
    if (n == 0) return data;
    EXPECT_LE(n, chunk);
    data.append(buffer.begin(), buffer.begin() + n);
  }
}

std::string Sha256Of(const std::string& data) {
  Platform::Sha256 sha;
  sha.Update(data);
  const auto digest = sha.Finish();
  return HexUpper(digest.data(), digest.size());
}

std::vector<std::string> Names(const ZipArchive& archive) {
  std::vector<std::string> names;
  for (const auto& entry : archive.Entries()) names.push_back(entry.FullName());
  return names;
}

// Stored, deflated and ZIP64 archives of Python's zipfile and Info-ZIP's zip,
// each with a directory entry, an empty file and files above 64 KiB.
class ZipArchiveOfTool : public testing::TestWithParam<const char*> {};

TEST_P(ZipArchiveOfTool, ListsAndReadsEveryEntry) {
  const std::string name = GetParam();
  const auto bytes = Load(name + ".zip");
  MemoryStream stream(bytes);
  ZipArchive archive(stream);
  const auto expected = KezaTest::ReadIndex(name + ".txt");
  ASSERT_EQ(archive.Entries().size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    const ZipEntry& entry = archive.Entries()[i];
    SCOPED_TRACE(expected[i].path);
    EXPECT_EQ(entry.FullName(), expected[i].path);
    EXPECT_EQ(entry.Length(), expected[i].bytes);
    for (const std::size_t chunk :
         {std::size_t{1} << 20, std::size_t{81920}, std::size_t{7}}) {
      const auto data = archive.Open(entry);
      const std::string content = ReadAll(*data, chunk);
      EXPECT_EQ(static_cast<std::int64_t>(content.size()), expected[i].bytes);
      EXPECT_TRUE(EqualsIgnoreCase(Sha256Of(content), expected[i].sha256));
    }
  }
  EXPECT_EQ(stream.Data(), bytes);  // the archive is only read
}

INSTANTIATE_TEST_SUITE_P(RealTools, ZipArchiveOfTool,
                         testing::Values("py-stored", "py-deflated",
                                         "info-stored", "info-deflated",
                                         "info-zip64", "py-zip64"));

TEST(ZipArchive, EntryStreamsAreIndependentOfEachOtherAndOfTheArchive) {
  MemoryStream stream(Load("py-deflated.zip"));
  ZipArchive archive(stream);
  const auto& entries = archive.Entries();
  ASSERT_EQ(entries[2].FullName(), "dir/b.bin");
  ASSERT_EQ(entries[4].FullName(), "dir/c.txt");
  const std::string b = ReadAll(*archive.Open(entries[2]), 4096);
  const std::string c = ReadAll(*archive.Open(entries[4]), 4096);

  // Interleaved reads, with the archive moved in between.
  const auto first = archive.Open(entries[2]);
  const auto second = archive.Open(entries[4]);
  std::string gotB, gotC;
  std::vector<std::uint8_t> bufferB(5000), bufferC(2500);
  for (;;) {
    stream.Seek(0);
    const std::size_t n = first->Read(bufferB.data(), bufferB.size());
    const std::size_t m = second->Read(bufferC.data(), bufferC.size());
    gotB.append(bufferB.begin(), bufferB.begin() + n);
    gotC.append(bufferC.begin(), bufferC.begin() + m);
    if (n == 0 && m == 0) break;
  }
  EXPECT_EQ(b.size(), 70000u);
  EXPECT_EQ(c.size(), 300000u);
  EXPECT_TRUE(gotB == b);
  EXPECT_TRUE(gotC == c);
}

TEST(ZipArchive, NamesAreDecodedAsUtf8AndKeptAsStored) {
  MemoryStream stream(Load("names.zip"));
  ZipArchive archive(stream);
  // GBK bytes without the UTF-8 flag and a stray 0xFF byte both turn into
  // replacement characters; backslashes and spaces stay.
  EXPECT_EQ(Names(archive),
            (std::vector<std::string>{"Binaries\\Win64\\x.dll", "盾.txt",
                                      "\uFFFD\uFFFD\uFFFD\uFFFD.txt",
                                      "\uFFFD.txt", " spaced /"}));
  EXPECT_EQ(ReadAll(*archive.Open(archive.Entries()[2]), 16), "3");
  EXPECT_EQ(ReadAll(*archive.Open(archive.Entries()[4]), 16), "");
}

TEST(ZipArchive, ListsEveryRecordOfARepeatedName) {
  MemoryStream stream(Load("duplicate.zip"));
  ZipArchive archive(stream);
  ASSERT_EQ(Names(archive), (std::vector<std::string>{"a.txt", "a.txt"}));
  EXPECT_EQ(ReadAll(*archive.Open(archive.Entries()[0]), 64), "first");
  EXPECT_EQ(ReadAll(*archive.Open(archive.Entries()[1]), 64), "second");
}

TEST(ZipArchive, StoredDataIsTheRecordedCompressedBytes) {
  // 100 bytes stored, 90 recorded as the uncompressed size.
  MemoryStream stream(Load("stored-longer.zip"));
  ZipArchive archive(stream);
  EXPECT_EQ(archive.Entries()[0].Length(), 90);
  EXPECT_EQ(ReadAll(*archive.Open(archive.Entries()[0]), 64).size(), 100u);
}

TEST(ZipArchive, DeflateDataEndsAtTheRecordedSizeOrWhenItRunsOut) {
  {
    MemoryStream stream(Load("deflate-longer.zip"));
    ZipArchive archive(stream);
    const std::string data = ReadAll(*archive.Open(archive.Entries()[0]), 64);
    std::string expected;
    while (expected.size() < 600) expected += "line 1 of a launcher file\r\n";
    EXPECT_TRUE(data == expected.substr(0, 600));
  }
  {
    // Half the compressed bytes: the stream simply ends early.
    MemoryStream stream(Load("deflate-short.zip"));
    ZipArchive archive(stream);
    const auto entry = archive.Open(archive.Entries()[0]);
    const std::size_t got = ReadAll(*entry, 81920).size();
    EXPECT_GT(got, 0u);
    EXPECT_LT(got, 50000u);
    std::uint8_t byte;
    EXPECT_EQ(entry->Read(&byte, 1), 0u);
  }
}

TEST(ZipArchive, InvalidDeflateDataFailsAsInvalidData) {
  MemoryStream stream(Load("deflate-corrupt.zip"));
  ZipArchive archive(stream);
  const auto entry = archive.Open(archive.Entries()[0]);
  std::uint8_t buffer[64];
  EXPECT_THROW(entry->Read(buffer, sizeof buffer), InvalidDataError);
}

// Only stored and deflate are read; Deflate64 (9) is refused like the rest.
class ZipUnsupportedMethod : public testing::TestWithParam<const char*> {};

TEST_P(ZipUnsupportedMethod, IsListedButRefusedWhenOpened) {
  MemoryStream stream(Load(GetParam()));
  ZipArchive archive(stream);
  ASSERT_EQ(archive.Entries().size(), 1u);
  EXPECT_EQ(archive.Entries()[0].Length(), 1000);
  EXPECT_THROW(archive.Open(archive.Entries()[0]), InvalidDataError);
}

INSTANTIATE_TEST_SUITE_P(Methods, ZipUnsupportedMethod,
                         testing::Values("bzip2.zip", "lzma.zip",
                                         "deflate64.zip"));

// A damaged directory fails when the reader is made.
class ZipDamagedDirectory : public testing::TestWithParam<const char*> {};

TEST_P(ZipDamagedDirectory, FailsAsInvalidData) {
  MemoryStream stream(Load(GetParam()));
  EXPECT_THROW(ZipArchive archive(stream), InvalidDataError);
}

INSTANTIATE_TEST_SUITE_P(
    Damage, ZipDamagedDirectory,
    testing::Values("no-end-record.zip", "short.zip", "broken-record.zip",
                    "count-too-high.zip", "count-too-low.zip", "spanned.zip",
                    "directory-past-end.zip", "record-past-end.zip"));

// A damaged second entry fails when it is opened; the first still reads.
class ZipDamagedEntry : public testing::TestWithParam<const char*> {};

TEST_P(ZipDamagedEntry, FailsAsInvalidDataWhenOpened) {
  MemoryStream stream(Load(GetParam()));
  ZipArchive archive(stream);
  ASSERT_EQ(archive.Entries().size(), 2u);
  EXPECT_EQ(ReadAll(*archive.Open(archive.Entries()[0]), 64).size(), 100u);
  EXPECT_THROW(archive.Open(archive.Entries()[1]), InvalidDataError);
}

INSTANTIATE_TEST_SUITE_P(Damage, ZipDamagedEntry,
                         testing::Values("bad-local-header.zip",
                                         "local-header-past-end.zip",
                                         "data-past-end.zip"));

TEST(ZipArchive, SoundArchiveBehindTheDamagedOnesReads) {
  MemoryStream stream(Load("sound.zip"));
  ZipArchive archive(stream);
  EXPECT_EQ(Names(archive), (std::vector<std::string>{"a.txt", "b.txt"}));
}

}  // namespace
}  // namespace Keza::Core
