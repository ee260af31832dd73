/*
 * Fixes what equality means for the manifest records. File entries and envelopes compare by value,
 * and Equals takes either a raw pointer or a std::any holding a shared pointer. Manifests compare
 * the expiry as an instant but the file list by identity, so SameFileList is there to compare the
 * entries themselves. File and ManifestAt fill in fixed values, which leaves only the differences
 * that a test names.
 */
#include "manifest/records.h"

#include <gtest/gtest.h>

#include <any>
#include <string>

#include "manifest/json.h"
#include "manifest_support.h"

namespace KezaDistribution {
namespace {

using Testing::kT;

// Each call makes a new object, so two calls with the same arguments are equal by value but never
// by address.
PackageFilePtr File(Text path, std::int64_t bytes = 1, Text sha256 = "ab") {
  return std::make_shared<const LauncherPackageFile>(std::move(path), bytes,
                                                     std::move(sha256));
}

// Only the expiry and the list can differ between two results, so an unequal pair is down to one
// of them.
LauncherManifest ManifestAt(DateTimeOffset expiresAt,
                            PackageFileListPtr files = nullptr) {
  return LauncherManifest(1, "1.0", "a.exe", "ab", "cd", 5, "http://h/x",
                          expiresAt, std::move(files));
}

TEST(Records, EqualityAndHashOfFileEntries) {
  const auto a = File("Binaries/x.dll", 5, "AB");
  const auto b = File("Binaries/x.dll", 5, "AB");
  EXPECT_TRUE(a->Equals(a.get()));
  EXPECT_TRUE(a->Equals(std::any(a)));
  // The cast selects the pointer overload. A null pointer and an empty any are both simply unequal
  // and must not be dereferenced or throw.
  EXPECT_FALSE(a->Equals(static_cast<const LauncherPackageFile*>(nullptr)));
  EXPECT_FALSE(a->Equals(std::any()));
  EXPECT_TRUE(a->Equals(b.get()));
  EXPECT_TRUE(a->Equals(std::any(b)));
  EXPECT_EQ(a->Hash(), b->Hash());

  // The comparison is exact: letter case counts in the path and also in the hash text, although
  // "AB" and "ab" name the same byte.
  EXPECT_FALSE(a->Equals(File("binaries/x.dll", 5, "AB").get()));
  EXPECT_FALSE(a->Equals(File("Binaries/x.dll", 5, "ab").get()));
  EXPECT_FALSE(a->Equals(File("Binaries/x.dll", 6, "AB").get()));
  EXPECT_TRUE(File(std::nullopt)->Equals(File(std::nullopt).get()));
  // An absent text differs from an empty one, checked from both sides so that the order of the
  // operands cannot hide a mistake.
  EXPECT_FALSE(File(std::nullopt)->Equals(File("").get()));
  EXPECT_FALSE(File("")->Equals(File(std::nullopt).get()));
}

TEST(Records, ARecordOfAnotherTypeIsNeverEqual) {
  const auto file = File("a", 1, "b");
  // Holds the same two texts as the file entry, so only the type can make them unequal.
  const auto envelope = std::make_shared<const SignedManifest>("a", "b");
  EXPECT_FALSE(file->Equals(std::any(envelope)));
  EXPECT_FALSE(envelope->Equals(std::any(file)));
  EXPECT_FALSE(file->Equals(std::any(std::string("a"))));
  EXPECT_TRUE(envelope->Equals(
      std::any(std::make_shared<const SignedManifest>("a", "b"))));
}

TEST(Records, ManifestsCompareTheInstantAndTheListIdentity) {
  // 08:00 at +08:00 and 00:00 at +00:00 on the same day, as the reader
  // builds them.
  const auto read = [](const char* expiresAt) {
    return LauncherManifestJson::LauncherManifest(
        std::string(R"({"Version": "1", "ExpiresAt": ")") + expiresAt + "\"}");
  };
  const ManifestPtr eightAtPlus8 = read("2030-01-01T08:00:00+08:00");
  const ManifestPtr midnightUtc = read("2030-01-01T00:00:00+00:00");
  // Makes sure the offsets really differ; otherwise the equality below would prove nothing about
  // ignoring them.
  EXPECT_NE(eightAtPlus8->ExpiresAt().offsetMinutes,
            midnightUtc->ExpiresAt().offsetMinutes);
  EXPECT_TRUE(eightAtPlus8->Equals(midnightUtc.get()));
  EXPECT_TRUE(eightAtPlus8->Equals(std::any(midnightUtc)));
  // Equal records need equal hashes, so the offset has to stay out of the hash as well.
  EXPECT_EQ(eightAtPlus8->Hash(), midnightUtc->Hash());
  // One tick, 100 nanoseconds, after the same instant, the smallest difference there is.
  const ManifestPtr later = read("2030-01-01T08:00:00.0000001+08:00");
  EXPECT_FALSE(later->Equals(midnightUtc.get()));
  EXPECT_FALSE(later->Equals(std::any(midnightUtc)));

  // Lists compare by identity, not by their entries.
  const auto list =
      std::make_shared<const PackageFileList>(PackageFileList{File("a")});
  // Copies only the pointers, so both lists hold the very same entry objects and still count as
  // different lists.
  const auto copy = std::make_shared<const PackageFileList>(*list);
  EXPECT_TRUE(ManifestAt({kT, 0}, list)
                  .Equals(std::any(std::make_shared<const LauncherManifest>(
                      ManifestAt({kT, 0}, list)))));
  const LauncherManifest withCopy = ManifestAt({kT, 0}, copy);
  EXPECT_FALSE(ManifestAt({kT, 0}, list).Equals(&withCopy));

  const char document[] = R"({"Version": "1", "Files": [{"Path": "a"}]})";
  // Reading the same text twice builds two lists, so the manifests are unequal although their
  // entries match. Code that cares about content has to use SameFileList.
  const ManifestPtr first = LauncherManifestJson::LauncherManifest(document);
  const ManifestPtr second = LauncherManifestJson::LauncherManifest(document);
  EXPECT_FALSE(first->Equals(second.get()));
  EXPECT_TRUE(SameFileList(first->Files().get(), second->Files().get()));
}

// Order and length count, and entries match by value. Unequal lengths and null entries are tried
// from both sides, so a loop bounded by one list, or a null check on only one side, would show. A
// null matches only a null, not an entry whose fields are absent.
TEST(Records, FileListComparison) {
  const PackageFileList ab{File("a"), File("b")};
  const PackageFileList abAgain{File("a"), File("b")};
  const PackageFileList ba{File("b"), File("a")};
  const PackageFileList abc{File("a"), File("b"), File("c")};
  const PackageFileList aNull{File("a"), nullptr};
  const PackageFileList aNullAgain{File("a"), nullptr};
  const PackageFileList aEmptyEntry{File("a"),
                                    File(std::nullopt, 0, std::nullopt)};
  EXPECT_TRUE(SameFileList(&ab, &abAgain));
  EXPECT_FALSE(SameFileList(&ab, &ba));
  EXPECT_FALSE(SameFileList(&ab, &abc));
  EXPECT_FALSE(SameFileList(&abc, &ab));
  EXPECT_TRUE(SameFileList(&aNull, &aNullAgain));
  EXPECT_FALSE(SameFileList(&aNull, &ab));
  EXPECT_FALSE(SameFileList(&ab, &aNull));
  EXPECT_FALSE(SameFileList(&aNull, &aEmptyEntry));
}

}  // namespace
}  // namespace KezaDistribution
