/*
 * Pins down how launcher manifest and envelope texts become records, and which texts are refused
 * with JsonReadError. Read hands over a whole document, With wraps one raw JSON value in a small
 * manifest, and ReadExpiresAt wraps a date text in turn, so a failure points at the value under
 * test. Instants are checked as 100-nanosecond ticks relative to kT, next to an offset in minutes.
 * The tests share only constants and helpers and need no order among themselves, but the
 * local-time test depends on the TZ variable of the run.
 */
#include "manifest/json.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "core/errors.h"
#include "manifest_support.h"

namespace KezaDistribution {
namespace {

using Keza::Core::JsonReadError;
using Testing::kT;
using Testing::kTicksPerDay;
using Testing::kTicksPerMinute;

// The last tick of 9999-12-31 in UTC, counted from 0 at 0001-01-01T00:00Z. One tick more would
// fall into year 10000.
constexpr std::int64_t kMaxTicks = 3'155'378'975'999'999'999;

// Gives a null pointer for the JSON text null and throws JsonReadError for a refused document. The
// string carries its own length, so a document with a NUL byte can be passed, provided the caller
// builds the string with an explicit size.
ManifestPtr Read(const std::string& document) {
  return LauncherManifestJson::LauncherManifest(document);
}

// A manifest with one field given as raw JSON text.
std::string With(const std::string& key, const std::string& value) {
  // With("PackageBytes", "-1") gives {"Version": "1.0", "PackageBytes": -1}. Nothing is quoted or
  // escaped, which lets callers pass malformed values, but a text value has to bring its own
  // quotes. Passing "Version" as the key would produce a repeated key.
  return "{\"Version\": \"1.0\", \"" + key + "\": " + value + "}";
}

const char kFullManifest[] = R"({
  "SchemaVersion": 1,
  "Version": "1.4.2.7",
  "LauncherFile": "Sorvane(\u76fe).exe",
  "LauncherSha256": "AB",
  "PackageSha256": "",
  "PackageBytes": 123456,
  "DownloadUrl": "http://127.0.0.1:47613/client-download/Vizadu.zip",
  "ExpiresAt": "2030-01-01T08:00:00+08:00",
  "Files": [
    {"Path": "Sorvane(盾).exe", "Bytes": 4096, "Sha256": "ab"},
    null,
    {"Sha256": null, "Extra": {"Path": "ignored"}, "Bytes": -1}
  ]
})";

// Covers a value for each known field at once, together with the list cases: a full entry, a null
// entry and an entry with gaps.
TEST(ManifestJson, ReadsEveryFieldOfAManifest) {
  const ManifestPtr manifest = Read(kFullManifest);
  ASSERT_TRUE(manifest);
  EXPECT_EQ(manifest->SchemaVersion(), 1);
  EXPECT_EQ(manifest->Version(), "1.4.2.7");
  EXPECT_EQ(manifest->LauncherFile(), "Sorvane(盾).exe");
  EXPECT_EQ(manifest->LauncherSha256(), "AB");
  EXPECT_EQ(manifest->PackageSha256(), "");  // empty, not absent
  EXPECT_EQ(manifest->PackageBytes(), 123456);
  EXPECT_EQ(manifest->DownloadUrl(),
            "http://127.0.0.1:47613/client-download/Vizadu.zip");
  // 08:00 at +08:00 is 00:00 in UTC, so the ticks equal kT, and the written offset is kept beside
  // them as 8 * 60 = 480 minutes.
  EXPECT_EQ(manifest->ExpiresAt().utcTicks, kT);
  EXPECT_EQ(manifest->ExpiresAt().offsetMinutes, 480);
  ASSERT_TRUE(manifest->Files());
  const PackageFileList& files = *manifest->Files();
  ASSERT_EQ(files.size(), 3u);
  ASSERT_TRUE(files[0]);
  EXPECT_EQ(files[0]->Path(), "Sorvane(盾).exe");
  EXPECT_EQ(files[0]->Bytes(), 4096);
  EXPECT_EQ(files[0]->Sha256(), "ab");
  // A null in the array keeps its place as a null pointer, so the entries after it keep their
  // index. Code that walks the list has to check each pointer.
  EXPECT_FALSE(files[1]);
  ASSERT_TRUE(files[2]);
  // The only Path in this entry sits inside the unknown key Extra and must not leak out. A missing
  // Path and a Sha256 written as null end up the same, as nullopt, and the negative size is passed
  // on unjudged.
  EXPECT_EQ(files[2]->Path(), std::nullopt);
  EXPECT_EQ(files[2]->Bytes(), -1);
  EXPECT_EQ(files[2]->Sha256(), std::nullopt);
}

TEST(ManifestJson, MissingKeysAndKeysInOtherLetterCaseGiveTheDefaults) {
  for (const char* document :
       {"{}", R"({"schemaVersion": 1, "VERSION": "1", "launcherFile": "x",
                  "packageBytes": 5, "expiresAt": "2030-01-01T00:00Z",
                  "files": [], "Files ": [], "Version\u0000": "x"})"}) {
    const ManifestPtr manifest = Read(document);
    ASSERT_TRUE(manifest) << document;
    EXPECT_EQ(manifest->SchemaVersion(), 0);
    EXPECT_EQ(manifest->Version(), std::nullopt);
    EXPECT_EQ(manifest->LauncherFile(), std::nullopt);
    EXPECT_EQ(manifest->LauncherSha256(), std::nullopt);
    EXPECT_EQ(manifest->PackageSha256(), std::nullopt);
    EXPECT_EQ(manifest->PackageBytes(), 0);
    EXPECT_EQ(manifest->DownloadUrl(), std::nullopt);
    EXPECT_EQ(manifest->ExpiresAt().utcTicks, 0);
    EXPECT_EQ(manifest->ExpiresAt().offsetMinutes, 0);
    // An absent list is a null pointer, which differs from the empty list that "Files": [] gives.
    EXPECT_EQ(manifest->Files(), nullptr);
  }
}

TEST(ManifestJson, KeysMatchAfterTheirEscapesAreDecoded) {
  const ManifestPtr manifest =
      Read(R"({"\u0053chemaVersion": 1, "Versio\u006e": "2"})");
  EXPECT_EQ(manifest->SchemaVersion(), 1);
  EXPECT_EQ(manifest->Version(), "2");
}

TEST(ManifestJson, TheLastOfARepeatedKeyCountsButEveryOneIsChecked) {
  EXPECT_EQ(Read(R"({"Version": "1", "Version": "2"})")->Version(), "2");
  // A later null takes back the earlier value; it does not count as absent and let the "1" stand.
  EXPECT_EQ(Read(R"({"Version": "1", "Version": null})")->Version(),
            std::nullopt);
  EXPECT_EQ(Read(R"({"Files": [{}], "Files": null})")->Files(), nullptr);
  // The list comes from the second key alone, so null first does not block it, and its two null
  // entries give size 2.
  EXPECT_EQ(Read(R"({"Files": null, "Files": [null, null]})")->Files()->size(),
            2u);
  // The first value has the wrong type and fails the document, although the valid second one would
  // have replaced it. Checking only the final value would let this pass.
  EXPECT_THROW(Read(R"({"Version": 1, "Version": "2"})"), JsonReadError);
  EXPECT_THROW(Read(R"({"SchemaVersion": 1.5, "SchemaVersion": 1})"),
               JsonReadError);
}

TEST(ManifestJson, IntegersAreJsonNumbersWithoutFractionInTheirRange) {
  // The limits of both widths, 32 bits for SchemaVersion and 64 bits for PackageBytes. The lowest
  // 64-bit value has no positive counterpart, so reading its digits as a signed number and
  // negating afterwards would overflow. -0 gives a plain 0.
  const struct {
    const char* key;
    const char* value;
    std::int64_t expected;
  } passing[] = {
      {"SchemaVersion", "1", 1},
      {"SchemaVersion", "-0", 0},
      {"SchemaVersion", "2147483647", 2147483647},
      {"SchemaVersion", "-2147483648", -2147483648LL},
      {"PackageBytes", "-1", -1},
      {"PackageBytes", "9223372036854775807", INT64_MAX},
      {"PackageBytes", "-9223372036854775808", INT64_MIN},
  };
  for (const auto& c : passing) {
    const ManifestPtr manifest = Read(With(c.key, c.value));
    // Picks the accessor that belongs to the key and widens the 32-bit result, so one table serves
    // both fields. A third key in the table would silently be read as PackageBytes.
    const std::int64_t value = std::string(c.key) == "SchemaVersion"
                                   ? manifest->SchemaVersion()
                                   : manifest->PackageBytes();
    EXPECT_EQ(value, c.expected) << c.key << " " << c.value;
  }
  // The values lie one past each limit, have another type, or are written in a refused form. 1.0
  // and 1e2 are whole numbers in value but are refused for their fraction or exponent.
  // 18446744073709551616 is 2 to the power 64 and would wrap to 0 in unchecked 64-bit arithmetic.
  // 01, +1 and 0x10 are not JSON numbers at all.
  const struct {
    const char* key;
    const char* value;
  } failing[] = {
      {"SchemaVersion", "\"1\""},
      {"SchemaVersion", "1.0"},
      {"SchemaVersion", "1e0"},
      {"SchemaVersion", "1E0"},
      {"SchemaVersion", "2147483648"},
      {"SchemaVersion", "-2147483649"},
      {"SchemaVersion", "null"},
      {"SchemaVersion", "true"},
      {"SchemaVersion", "{}"},
      {"SchemaVersion", "[1]"},
      {"PackageBytes", "9223372036854775808"},
      {"PackageBytes", "-9223372036854775809"},
      {"PackageBytes", "18446744073709551616"},
      {"PackageBytes", "1e2"},
      {"PackageBytes", "-1.0"},
      {"PackageBytes", "\"5\""},
      {"PackageBytes", "01"},
      {"PackageBytes", "+1"},
      {"PackageBytes", "0x10"},
  };
  for (const auto& c : failing)
    EXPECT_THROW(Read(With(c.key, c.value)), JsonReadError)
        << c.key << " " << c.value;
  // The integers inside a file entry follow the same rules as those at the top level.
  EXPECT_EQ(Read(R"({"Files": [{"Bytes": -1}]})")->Files()->at(0)->Bytes(), -1);
  EXPECT_THROW(Read(R"({"Files": [{"Bytes": 1.0}]})"), JsonReadError);
}

TEST(ManifestJson, TextsAreStringsOrNull) {
  // An empty string stays an empty text and only null gives nullopt, so callers can tell the two
  // apart.
  EXPECT_EQ(Read(With("LauncherFile", R"("")"))->LauncherFile(), "");
  EXPECT_EQ(Read(With("LauncherFile", "null"))->LauncherFile(), std::nullopt);
  // Spaces at both ends survive, and \/ is a valid JSON escape for a plain slash.
  EXPECT_EQ(Read(With("LauncherFile", R"(" a\tb\"\\\/ ")"))->LauncherFile(),
            " a\tb\"\\/ ");
  // The two escapes are a surrogate pair for the single code point U+1F600, which becomes four
  // UTF-8 bytes. Converting each half by itself would give invalid UTF-8.
  EXPECT_EQ(Read(With("LauncherFile", R"("\ud83d\ude00")"))->LauncherFile(),
            "\xF0\x9F\x98\x80");
  // Besides the wrong types, these are halves of a surrogate pair standing alone, a byte that
  // never occurs in UTF-8, an overlong form of the slash (C0 AF), a surrogate encoded as UTF-8 (ED
  // A0 80), a bare control character, and \x41, which is no JSON escape.
  for (const char* value :
       {"1", "true", "false", "{}", "[]", "[\"x\"]", R"("\ud83d")",
        R"("\ude00")", "\"\xFF\"", "\"\xC0\xAF\"", "\"\xED\xA0\x80\"",
        "\"a\x01\"", "\"\\x41\""})
    EXPECT_THROW(Read(With("DownloadUrl", value)), JsonReadError) << value;
  EXPECT_THROW(Read(R"({"Files": [{"Path": 5}]})"), JsonReadError);
}

TEST(ManifestJson, FilesIsAnArrayOfEntriesOrNull) {
  EXPECT_EQ(Read("{}")->Files(), nullptr);
  EXPECT_EQ(Read(With("Files", "null"))->Files(), nullptr);
  ASSERT_TRUE(Read(With("Files", "[]"))->Files());
  EXPECT_TRUE(Read(With("Files", "[]"))->Files()->empty());
  // auto copies the list pointer, so the list stays alive after the temporary manifest is
  // destroyed at the end of the statement.
  const auto onlyNull = Read(With("Files", "[null]"))->Files();
  ASSERT_TRUE(onlyNull);
  ASSERT_EQ(onlyNull->size(), 1u);
  EXPECT_EQ(onlyNull->at(0), nullptr);
  // An entry with all fields absent is still an entry.
  const auto emptyEntry = Read(With("Files", "[{}]"))->Files();
  // The braces alone make a record, so {} is a non-null pointer to an entry with absent texts,
  // unlike the null above.
  ASSERT_TRUE(emptyEntry->at(0));
  EXPECT_EQ(emptyEntry->at(0)->Path(), std::nullopt);
  // In "[{}, 2]" a valid entry comes first, which shows that elements after the first are checked
  // as well.
  for (const char* value : {"{}", "\"x\"", "1", "true", "[1]", "[\"a\"]",
                            "[[]]", "[true]", "[{}, 2]"})
    EXPECT_THROW(Read(With("Files", value)), JsonReadError) << value;
}

TEST(ManifestJson, UnknownKeysAreSkippedWithWhateverTheyHold) {
  // Known names inside Extra carry wrong types and must not be checked there. The numbers do not
  // fit in 64 bits or have exponents, which matters only for known integer fields. SchemaVersion
  // comes last to show that reading picks up again after the skipped values.
  const ManifestPtr manifest = Read(R"({
    "Extra": {"SchemaVersion": "x", "Files": 5, "a": [1, 2.5e300, {"b": null}]},
    "Number": -1.5e300, "Big": 123456789012345678901234567890,
    "Flag": true, "None": null, "Text": "\u0000",
    "SchemaVersion": 1
  })");
  EXPECT_EQ(manifest->SchemaVersion(), 1);
  // Skipping works the same inside a file entry, where the nested brackets must not end the entry
  // or the list early.
  EXPECT_EQ(Read(R"({"Files": [{"Path": "a", "More": [[{}]]}]})")
                ->Files()
                ->at(0)
                ->Path(),
            "a");
}

// Nested arrays as the value of an unknown key: the top-level object is
// level 1, so `arrays` arrays reach level arrays + 1.
std::string NestedExtra(int arrays) {
  return "{\"Extra\": " + std::string(arrays, '[') + std::string(arrays, ']') +
         "}";
}

TEST(ManifestJson, NestingStopsAtLevel64AlsoInSkippedValues) {
  // 63 arrays inside the top-level object reach level 64, the deepest that is accepted, and 64
  // arrays reach 65. The case with 100000 shows that depth ends in an error and not in an
  // exhausted stack.
  EXPECT_NO_THROW(Read(NestedExtra(63)));
  EXPECT_THROW(Read(NestedExtra(64)), JsonReadError);
  EXPECT_THROW(Read(NestedExtra(100000)), JsonReadError);
  // Inside a file entry (level 3).
  const std::string deep61 = std::string(61, '[') + std::string(61, ']');
  // The object, the Files array and the entry use up three levels, so 61 arrays reach level 64 and
  // 62 reach level 65.
  const std::string deep62 = std::string(62, '[') + std::string(62, ']');
  EXPECT_NO_THROW(Read("{\"Files\": [{\"X\": " + deep61 + "}]}"));
  EXPECT_THROW(Read("{\"Files\": [{\"X\": " + deep62 + "}]}"), JsonReadError);
  std::string objects;
  // Builds 63 nested objects around a 1, so with the top-level object they reach level 64.
  // Wrapping them once more in "b" makes 65, which shows that objects count like arrays.
  for (int i = 0; i < 63; ++i) objects += "{\"a\":";
  objects += "1" + std::string(63, '}');
  EXPECT_NO_THROW(Read("{\"Extra\": " + objects + "}"));
  EXPECT_THROW(Read("{\"Extra\": {\"b\": " + objects + "}}"), JsonReadError);
}

TEST(ManifestJson, DocumentRules) {
  // null is a valid document without a record, so callers have to check the pointer even when
  // nothing was thrown.
  EXPECT_EQ(Read("null"), nullptr);
  EXPECT_EQ(Read(" \t\r\n null \r\n"), nullptr);
  EXPECT_TRUE(Read(" \r\n{}\n\t "));
  // Covers empty input, a byte order mark, text after the document, comments, trailing commas,
  // literals in the wrong case, a top-level value that is neither object nor null, and bad UTF-8
  // in skipped keys and values. Form feed and vertical tab are refused because JSON whitespace is
  // only space, tab, line feed and carriage return.
  const char* const failing[] = {
      "",
      " \r\n",
      "\xEF\xBB\xBF{}",
      "\xEF\xBB\xBFnull",
      " \xEF\xBB\xBF{}",
      "{} x",
      "{}{}",
      "null null",
      "{} // note",
      "/* note */ {}",
      "{\"Version\": \"1\" /* note */}",
      "{\"Version\": \"1\",}",
      "{\"Files\": [null,]}",
      "{,}",
      "{\"Extra\": TRUE}",
      "{\"Extra\": Null}",
      "{\"Extra\": nul}",
      "NULL",
      "[]",
      "[{}]",
      "\"text\"",
      "1",
      "true",
      "{\"Version\": \"1\"",
      "{\"Version\" \"1\"}",
      "{'Version': '1'}",
      "{Version: \"1\"}",
      "{\"Extra\": NaN}",
      "{\"Extra\": [1 2]}",
      "{\"Extra\": \"\xFF\"}",
      "{\"\xFF\": 1}",
      "{}\f",
      "\v{}",
  };
  for (const char* document : failing)
    EXPECT_THROW(Read(document), JsonReadError) << document;
  // The explicit sizes keep the NUL bytes in the strings; without them each string would end
  // before its first NUL. A NUL after a complete document counts as trailing text and not as its
  // end.
  EXPECT_THROW(Read(std::string("{}\0", 3)), JsonReadError);
  EXPECT_THROW(Read(std::string("\0{}", 3)), JsonReadError);
  EXPECT_THROW(Read(std::string("{}\0{\"Extra\": [", 13)), JsonReadError);
  EXPECT_THROW(Read(std::string("null\0", 5)), JsonReadError);
}

TEST(ManifestJson, NoPrefixOfADocumentReads) {
  // Run under the sanitizers, this also shows that no cut-off document is
  // read past its end.
  const std::string document = kFullManifest;
  // The top-level object closes only with the last byte of the text, so each of these shorter
  // texts leaves it open and has to throw, starting with the empty one.
  for (std::size_t size = 0; size < document.size() - 1; ++size) {
    const std::string prefix = document.substr(0, size);
    EXPECT_THROW(Read(prefix), JsonReadError) << prefix;
  }
}

TEST(ManifestJson, ChangedBytesGiveARecordOrAReadingError) {
  const std::string document = kFullManifest;
  for (std::size_t i = 0; i < document.size(); ++i) {
    // The replacements are bytes that can end or open a string, an object or an array, start an
    // escape, or break the UTF-8.
    for (const char replacement : {'\0', '"', '{', ']', '\\', '\xFF'}) {
      std::string changed = document;
      changed[i] = replacement;
      // Some changes still give a valid document, such as a brace inside a text, so both outcomes
      // pass and the record is ignored. Only JsonReadError is caught; an exception of another type
      // leaves the test and fails it.
      try {
        Read(changed);
      } catch (const JsonReadError&) {
      }
    }
  }
}

TEST(ManifestJson, ErrorsExplainWhatIsWrong) {
  const auto message = [](const std::string& document) {
    try {
      Read(document);
    } catch (const JsonReadError& error) {
      return std::string(error.what());
    }
    // Reached when nothing was thrown, so a missing error shows up as a readable mismatch.
    return std::string("no error");
  };
  // The message names the full path to the value. Array positions count from 0, so the second
  // entry is Files[1].
  EXPECT_EQ(message(R"({"Files": [{}, {"Bytes": "1"}]})"),
            "The launcher manifest is not a valid JSON document: the value of "
            "\"Files[1].Bytes\" is a string; it must be a 64-bit integer.");
  // The number is quoted as it was written, 1.0, not in a converted form.
  EXPECT_EQ(message(With("SchemaVersion", "1.0")),
            "The launcher manifest is not a valid JSON document: the value of "
            "\"SchemaVersion\" (1.0) is not an integer: it has a fraction or "
            "an exponent.");
  EXPECT_NE(message("{\"Extra\": \"\xFF\"}").find("UTF-8"), std::string::npos);
}

// ---- ExpiresAt --------------------------------------------------------------

DateTimeOffset ReadExpiresAt(const std::string& text) {
  // The text goes between the quotes as it is, so a quote or backslash in it would change the
  // document around it. The result is copied out before the temporary manifest goes away.
  return Read(With("ExpiresAt", "\"" + text + "\""))->ExpiresAt();
}

TEST(ManifestJson, ExpiresAtShapesWithOffset) {
  // A tick is 100 nanoseconds, so .5 adds 5'000'000. Digits after the seventh are cut and not
  // rounded: .1234567999999999 still gives 1'234'567. An offset is subtracted to reach UTC, so
  // 19:30 at -04:30 is midnight of the next day. 2024-02-29 lies 307 + 1826 = 2133 days before kT.
  const struct {
    const char* text;
    std::int64_t utcTicks;
    std::int32_t offset;
  } cases[] = {
      {"2030-01-01T00:00Z", kT, 0},
      {"2030-01-01T00:00:00Z", kT, 0},
      {"2030-01-01T00:00:00.5Z", kT + 5'000'000, 0},
      {"2030-01-01T00:00:00.0000001Z", kT + 1, 0},
      {"2030-01-01T00:00:00.1234567Z", kT + 1'234'567, 0},
      {"2030-01-01T00:00:00.1234567999999999Z", kT + 1'234'567, 0},
      {"2030-01-01T08:00+08:00", kT, 480},
      {"2030-01-01T08:00:00+08", kT, 480},
      {"2030-01-01T00:00:00+00:00", kT, 0},
      {"2030-01-01T00:00:00-00:00", kT, 0},
      {"2029-12-31T19:30-04:30", kT, -270},
      {"2030-01-01T14:00+14:00", kT, 840},
      {"2029-12-31T10:00-14:00", kT, -840},
      {"2030-01-01T05:59+05:59", kT, 359},
      {"2029-12-31T23:59:59.9999999Z", kT - 1, 0},
      {"2024-02-29T00:00Z", kT - 2133 * kTicksPerDay, 0},
      {"0001-01-01T00:00:00Z", 0, 0},
      {"0001-01-01T01:00+01:00", 0, 60},
      {"9999-12-31T23:59:59.9999999Z", kMaxTicks, 0},
      {"2000-02-29T12:00Z", kT - 10899 * kTicksPerDay + kTicksPerDay / 2, 0},
  };
  for (const auto& c : cases) {
    const DateTimeOffset value = ReadExpiresAt(c.text);
    EXPECT_EQ(value.utcTicks, c.utcTicks) << c.text;
    EXPECT_EQ(value.offsetMinutes, c.offset) << c.text;
  }
}

TEST(ManifestJson, ExpiresAtWithoutOffsetIsLocalTime) {
  // CTest pins the zone: Europe/Berlin is UTC+1 in winter, UTC+2 in summer.
  const char* zone = std::getenv("TZ");
  // Checked first because in another zone the expected values below would be wrong for no fault of
  // the reader. The substitute text keeps a null pointer out of the comparison and makes an unset
  // variable visible.
  ASSERT_STREQ(zone ? zone : "(unset)", KEZA_TEST_TIME_ZONE)
      << "these tests expect the time zone that ctest sets";
  // Without a time the text means local midnight, which in January is 23:00 UTC of the day before,
  // hence kT minus 60 minutes. In July 12:30:15.25 is 10:30:15.25 UTC: 181 days from January to
  // June, then the time, with 15.25 seconds as 152'500'000 ticks.
  const struct {
    const char* text;
    std::int64_t utcTicks;
    std::int32_t offset;
  } cases[] = {
      {"2030-01-01", kT - 60 * kTicksPerMinute, 60},
      {"2030-01-01T00:00", kT - 60 * kTicksPerMinute, 60},
      // 2030-07-01T10:30:15.25Z
      {"2030-07-01T12:30:15.25",
       kT + 181 * kTicksPerDay + (10 * 60 + 30) * kTicksPerMinute + 152'500'000,
       120},
  };
  for (const auto& c : cases) {
    const DateTimeOffset value = ReadExpiresAt(c.text);
    EXPECT_EQ(value.offsetMinutes, c.offset) << c.text;
    EXPECT_EQ(value.utcTicks, c.utcTicks) << c.text;
  }
}

TEST(ManifestJson, ExpiresAtRefusesEveryOtherText) {
  // Offsets end at exactly 14:00, a fraction may have 16 digits but not 17, and 1900 is no leap
  // year. The full-width digit is split into two literals because a hex escape would otherwise
  // swallow the digits 030 that follow it.
  const char* const cases[] = {
      "",
      "2030-01-01 00:00Z",
      "2030-01-01t00:00Z",
      "2030-01-01T00:00z",
      "2030-1-01T00:00Z",
      "2030-01-1",
      "2030-01-01T0:00Z",
      "2030-01-01T00:0Z",
      "2030-01-01T00",
      "2030-01-01T",
      "2030-01-01T00:00:0Z",
      "2030-01-01T24:00Z",
      "2030-01-01T00:60Z",
      "2030-01-01T00:00:60Z",
      "2030-01-01T00:00+15:00",
      "2030-01-01T00:00+14:30",
      "2030-01-01T00:00+14:01",
      "2030-01-01T00:00+08:60",
      "2030-01-01T00:00+8",
      "2030-01-01T00:00+0800",
      "2030-01-01T00:00+08:",
      "2030-01-01T00:00Z+08:00",
      "2030-01-01Z",
      "2030-01-01+08:00",
      "2030-01-01T00:00.5Z",
      "2030-01-01T00:00:00.Z",
      "2030-01-01T00:00:00.",
      "2030-01-01T00:00:00.12345678901234567Z",
      "2030-01-01T00:00:00,5Z",
      "0000-01-01T00:00Z",
      "10000-01-01T00:00Z",
      "+2030-01-01T00:00Z",
      "2030-13-01T00:00Z",
      "2030-00-01",
      "2030-01-00",
      "2030-02-29",
      "1900-02-29",
      "2030-04-31",
      "0001-01-01T00:00+00:01",  // before year 1 in UTC
      "9999-12-31T23:59-00:01",  // after year 9999 in UTC
      " 2030-01-01",
      "2030-01-01T00:00Z ",
      "\xEF\xBC\x92"
      "030-01-01",  // a full-width digit
      "2030-01-01T00:00:00.000000\xEF\xBC\x91Z",
      "20300101T0000Z",
  };
  for (const char* text : cases)
    EXPECT_THROW(ReadExpiresAt(text), JsonReadError) << text;
  // null is refused here, unlike for texts and Files, because the field has no absent state.
  // Leaving the key out is what gives zero ticks.
  for (const char* value : {"null", "1", "true", "{}", "[]"})
    EXPECT_THROW(Read(With("ExpiresAt", value)), JsonReadError) << value;
}

// ---- The envelope -----------------------------------------------------------

TEST(SignedManifestJson, ReadsPayloadAndSignature) {
  // Order does not matter, and both texts come back as they were written, without Base64 decoding.
  // The lower-case "payload" is an unknown key, so its number is no error.
  const SignedManifestPtr envelope = LauncherManifestJson::SignedManifest(
      R"({"Signature": "c2ln", "Payload": "cGF5", "Version": 1,
          "payload": 5, "Extra": [{}]})");
  ASSERT_TRUE(envelope);
  EXPECT_EQ(envelope->Payload(), "cGF5");
  EXPECT_EQ(envelope->Signature(), "c2ln");

  // A null Payload and a missing Signature both read as nullopt, so an incomplete envelope is
  // still a record and its user has to check both texts.
  const SignedManifestPtr empty =
      LauncherManifestJson::SignedManifest(R"({"Payload": null})");
  EXPECT_EQ(empty->Payload(), std::nullopt);
  EXPECT_EQ(empty->Signature(), std::nullopt);
  EXPECT_EQ(LauncherManifestJson::SignedManifest("null"), nullptr);
}

TEST(SignedManifestJson, RefusesAnythingButAnEnvelopeDocument) {
  // The rules for the document as a whole are those of the manifest: no byte order mark, no
  // trailing text or comment, and an object or null at the top.
  for (const char* document :
       {"", "\xEF\xBB\xBF{\"Payload\": \"x\"}", "{\"Payload\": \"x\"} x",
        "{\"Payload\": \"x\"} // signed", "{\"Payload\": 1}",
        "{\"Signature\": [\"x\"]}", "{\"Payload\": \"x\",}", "[]", "\"x\""})
    EXPECT_THROW(LauncherManifestJson::SignedManifest(document), JsonReadError)
        << document;
}

}  // namespace
}  // namespace KezaDistribution
