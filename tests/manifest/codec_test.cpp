#include "manifest/codec.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "core/errors.h"
#include "manifest_support.h"

namespace KezaDistribution {
namespace {

using Keza::Core::ArgumentError;
using Keza::Core::Base64FormatError;
using Keza::Core::InvalidDataError;
using Keza::Core::JsonReadError;
using Keza::Core::KeyImportError;
using Testing::EncodeBase64;
using Testing::Envelope;
using Testing::Fixture;
using Testing::kT;

const std::string kFields = "登录器更新清单字段无效。";
const std::string kFileName = "登录器文件名无效。";
const std::string kAddress = "登录器更新包地址无效。";
const std::string kFileCount = "登录器配套文件清单数量无效。";
const std::string kFileList = "登录器配套文件清单无效。";
const std::string kIdentity = "登录器主程序与配套文件清单身份不一致。";
const std::string kMismatch = "登录器更新配置签名不匹配。";
const std::string kEmpty = "登录器更新配置为空。";
const std::string kExpired = "登录器更新配置已过期，请重试。";
const std::string kPasses = "";

constexpr std::int64_t kGiB = 1'073'741'824;
const std::string kHashUpper =
    "9F86D081884C7D659A2FEAA0C55AD015A3BF4F1B2B0B822CD15D6C15B0F00A08";
const std::string kHashLower =
    "9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08";
const std::string kOtherHash =
    "fcde2b2edba56bf408601fb721fe9b5c338d10ee429ea04fae5511b68fbf8fb9";

std::string Repeat(const std::string& piece, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += piece;
  return out;
}

PackageFilePtr Entry(Text path, std::int64_t bytes, Text sha256 = kOtherHash) {
  return std::make_shared<const LauncherPackageFile>(std::move(path), bytes,
                                                     std::move(sha256));
}

// A manifest that passes every rule; each case changes one thing.
struct Spec {
  std::int32_t schemaVersion = 1;
  Text version = "1.4.2.7";
  Text launcherFile = "Sorvane(盾).exe";
  Text launcherSha256 = kHashUpper;
  Text packageSha256 = kOtherHash;
  std::int64_t packageBytes = 123456;
  Text downloadUrl = "http://127.0.0.1:47613/client-download/Vizadu.zip";
  std::optional<PackageFileList> files =
      PackageFileList{Entry("Sorvane(盾).exe", 4096, kHashLower),
                      Entry("Binaries/Win64/launcher.dll", 2048)};

  LauncherManifest Build() const {
    return LauncherManifest(
        schemaVersion, version, launcherFile, launcherSha256, packageSha256,
        packageBytes, downloadUrl, DateTimeOffset{kT, 0},
        files ? std::make_shared<const PackageFileList>(*files) : nullptr);
  }
};

// The message Validate fails with, or "" when the manifest passes.
std::string Outcome(const LauncherManifest& manifest) {
  try {
    LauncherManifestCodec::Validate(manifest);
  } catch (const InvalidDataError& error) {
    return error.what();
  }
  return kPasses;
}

struct ValidateCase {
  const char* what;
  std::function<void(Spec&)> change;
  std::string expected;
};

void RunCases(const std::vector<ValidateCase>& cases) {
  for (const auto& c : cases) {
    Spec spec;
    c.change(spec);
    EXPECT_EQ(Outcome(spec.Build()), c.expected) << c.what;
  }
}

TEST(ManifestValidate, FieldRules) {
  RunCases({
      {"the baseline", [](Spec&) {}, kPasses},
      {"schema 2", [](Spec& s) { s.schemaVersion = 2; }, kFields},
      {"schema 0", [](Spec& s) { s.schemaVersion = 0; }, kFields},
      {"version absent", [](Spec& s) { s.version = std::nullopt; }, kFields},
      {"version empty", [](Spec& s) { s.version = ""; }, kFields},
      {"version of spaces", [](Spec& s) { s.version = "   "; }, kFields},
      {"version of ideographic space", [](Spec& s) { s.version = "\u3000"; },
       kFields},
      {"version of 80", [](Spec& s) { s.version = std::string(80, '1'); },
       kPasses},
      {"version of 81", [](Spec& s) { s.version = std::string(81, '1'); },
       kFields},
      // Counted in UTF-16 code units, not bytes.
      {"version of 80 CJK", [](Spec& s) { s.version = Repeat("盾", 80); },
       kPasses},
      {"version of 40 surrogate pairs",
       [](Spec& s) { s.version = Repeat("\xF0\x9F\x98\x80", 40); }, kPasses},
      {"version of 81 code units",
       [](Spec& s) { s.version = Repeat("\xF0\x9F\x98\x80", 40) + "1"; },
       kFields},
      {"package of 0 bytes", [](Spec& s) { s.packageBytes = 0; }, kFields},
      {"package of -1 bytes", [](Spec& s) { s.packageBytes = -1; }, kFields},
      {"package of 1 byte", [](Spec& s) { s.packageBytes = 1; }, kPasses},
      {"package of 1 GiB", [](Spec& s) { s.packageBytes = kGiB; }, kPasses},
      {"package of 1 GiB + 1", [](Spec& s) { s.packageBytes = kGiB + 1; },
       kFields},
      {"launcher digest absent",
       [](Spec& s) { s.launcherSha256 = std::nullopt; }, kFields},
      {"launcher digest of 63",
       [](Spec& s) { s.launcherSha256 = kHashUpper.substr(1); }, kFields},
      {"package digest of 65",
       [](Spec& s) { s.packageSha256 = kOtherHash + "a"; }, kFields},
      {"package digest absent", [](Spec& s) { s.packageSha256 = std::nullopt; },
       kFields},
      {"schema before file name",
       [](Spec& s) {
         s.schemaVersion = 2;
         s.launcherFile = "a/b.exe";
       },
       kFields},
  });
}

TEST(ManifestValidate, LauncherFileRules) {
  const auto file = [](const char* name) {
    return [name](Spec& s) { s.launcherFile = name; };
  };
  RunCases({
      {"capital ending", file("Sorvane(盾).EXE"), kPasses},
      {"absent", [](Spec& s) { s.launcherFile = std::nullopt; }, kFileName},
      {"empty", file(""), kFileName},
      {"blank", file(" \t"), kFileName},
      {"directory part", file("bin/Sorvane.exe"), kFileName},
      {"backslash directory", file("bin\\Sorvane.exe"), kFileName},
      {"drive", file("C:Sorvane.exe"), kFileName},
      {"space after the ending", file("Sorvane.exe "), kFileName},
      {"no ending", file("Sorvane"), kFileName},
      {"other ending", file("Sorvane.exe.txt"), kFileName},
      {"invalid character", file("Sor?vane.exe"), kFileName},
      {"control character", file("Sor\x01vane.exe"), kFileName},
      {"quotation mark", file("\"Sorvane\".exe"), kFileName},
      {"file name before address",
       [](Spec& s) {
         s.launcherFile = "x";
         s.downloadUrl = "ftp://host/x";
       },
       kFileName},
  });
}

TEST(ManifestValidate, DownloadUrlRules) {
  const auto url = [](const char* text) {
    return [text](Spec& s) { s.downloadUrl = text; };
  };
  RunCases({
      {"capital scheme", url("HTTP://127.0.0.1:47613/x/Vizadu.zip"), kPasses},
      {"https", url("https://example.com/Vizadu.zip"), kPasses},
      {"empty user information", url("http://@host/Vizadu.zip"), kPasses},
      {"absent", [](Spec& s) { s.downloadUrl = std::nullopt; }, kAddress},
      {"empty", url(""), kAddress},
      {"ftp", url("ftp://host/Vizadu.zip"), kAddress},
      {"relative", url("/client-download/Vizadu.zip"), kAddress},
      {"Windows path", url("C:\\Downloads\\Vizadu.zip"), kAddress},
      {"forward-slash drive path", url("C:/Downloads/Vizadu.zip"), kAddress},
      {"user name", url("http://admin@host/Vizadu.zip"), kAddress},
      {"user and password", url("https://a:b@host/Vizadu.zip"), kAddress},
      {"address before files",
       [](Spec& s) {
         s.downloadUrl = "ftp://x/y";
         s.files = PackageFileList{};
       },
       kAddress},
  });
}

TEST(ManifestValidate, FileListRules) {
  const auto launcher = [] {
    return Entry("Sorvane(盾).exe", 4096, kHashLower);
  };
  RunCases({
      {"no list, whatever else",
       [](Spec& s) {
         s.files = std::nullopt;
         s.launcherSha256 = kOtherHash;
       },
       kPasses},
      {"empty list", [](Spec& s) { s.files = PackageFileList{}; }, kFileCount},
      {"512 entries",
       [&](Spec& s) {
         s.files = PackageFileList{launcher()};
         for (int i = 1; i < 512; ++i)
           s.files->push_back(Entry(std::to_string(i) + ".f", 1));
       },
       kPasses},
      {"513 entries",
       [&](Spec& s) {
         s.files = PackageFileList{launcher()};
         for (int i = 1; i < 513; ++i)
           s.files->push_back(Entry(std::to_string(i) + ".f", 1));
       },
       kFileCount},
      {"absent entry", [](Spec& s) { s.files->push_back(nullptr); }, kFileList},
      {"invalid path", [](Spec& s) { s.files->push_back(Entry("a//b", 1)); },
       kFileList},
      {"absent path",
       [](Spec& s) { s.files->push_back(Entry(std::nullopt, 1)); }, kFileList},
      {"paths differing in case",
       [](Spec& s) {
         s.files->push_back(Entry("binaries/WIN64/Launcher.DLL", 1));
       },
       kFileList},
      {"non-ASCII paths differing in case",
       [](Spec& s) {
         s.files->push_back(Entry("Dä", 1));
         s.files->push_back(Entry("DÄ", 1));
       },
       kFileList},
      {"entry of -1 bytes", [](Spec& s) { s.files->push_back(Entry("x", -1)); },
       kFileList},
      {"entry of 1 GiB", [](Spec& s) { s.files->push_back(Entry("x", kGiB)); },
       kPasses},
      {"entry of 1 GiB + 1",
       [](Spec& s) { s.files->push_back(Entry("x", kGiB + 1)); }, kFileList},
      {"entry digest bad",
       [](Spec& s) { s.files->push_back(Entry("x", 1, "00")); }, kFileList},
      {"entry digest absent",
       [](Spec& s) { s.files->push_back(Entry("x", 1, std::nullopt)); },
       kFileList},
      {"entry of 0 bytes", [](Spec& s) { s.files->push_back(Entry("x", 0)); },
       kPasses},
      {"sizes summing to 2 GiB",
       [](Spec& s) {
         s.files = PackageFileList{Entry("Sorvane(盾).exe", kGiB, kHashLower),
                                   Entry("a", kGiB - 100), Entry("b", 100)};
       },
       kPasses},
      {"sizes summing to 2 GiB + 1",
       [](Spec& s) {
         s.files = PackageFileList{Entry("Sorvane(盾).exe", kGiB, kHashLower),
                                   Entry("a", kGiB - 100), Entry("b", 101)};
       },
       kIdentity},
      // The list rules run over every entry before the total is judged.
      {"too large, then an invalid entry",
       [](Spec& s) {
         s.files =
             PackageFileList{Entry("Sorvane(盾).exe", kGiB, kHashLower),
                             Entry("a", kGiB), Entry("b", 1), Entry("c/", 1)};
       },
       kFileList},
      {"no launcher entry", [](Spec& s) { s.files->erase(s.files->begin()); },
       kIdentity},
      {"launcher entry in a folder",
       [](Spec& s) {
         s.files->front() = Entry("Binaries/Sorvane(盾).exe", 4096, kHashLower);
       },
       kIdentity},
      {"launcher entry found ignoring case",
       [](Spec& s) { s.launcherFile = "SORVANE(盾).EXE"; }, kPasses},
      {"launcher entry of 0 bytes",
       [](Spec& s) {
         s.files->front() = Entry("Sorvane(盾).exe", 0, kHashLower);
       },
       kIdentity},
      {"launcher digest differs",
       [](Spec& s) {
         s.files->front() = Entry("Sorvane(盾).exe", 1, kOtherHash);
       },
       kIdentity},
      {"launcher digest in the other case",
       [](Spec& s) {
         s.launcherSha256 = kHashLower;
         s.files->front() = Entry("Sorvane(盾).exe", 1, kHashUpper);
       },
       kPasses},
  });
}

TEST(ManifestValidate, PackagePaths) {
  const std::string segment = std::string(59, 'a') + "/";  // 60 units
  const std::string path240 = Repeat(segment, 3) + std::string(60, 'b');
  const std::string failing[] = {
      "",
      path240 + "c",
      "a\\b",
      "/a",
      "a/",
      "a//b",
      "//server/share/x",
      "/?/x",
      "C:/x",
      "a/./b",
      "a/../b",
      ".",
      "..",
      "dir./x",
      "dir /x",
      "x/file.",
      "a:b/c",
      "a*b",
      "a\"b",
      "a<b",
      "a>b",
      "a|b",
      "a?b",
      "a\tb",
      "a\x1F"
      "b",
      "Logs/x.txt",
      "Binaries/Saved/x",
      ".keza-file-patch/x",
      "x/ACCOUNT",
      "accounts/x",
      "save/x",
      "log",
      "Screenshots/a.png",
      "screenshot/a.png",
      "SessionRegistry/x",
      "history/x",
      "Private/x",
      "binaries/launcherpackage.SHA256",
      "x/SavedAccounts.json",
      "savedaccounts.json",
      Repeat("\xF0\x9F\x98\x80", 121),  // 242 code units
  };
  for (const auto& path : failing)
    EXPECT_FALSE(LauncherManifestCodec::ValidPackagePath(path)) << path;
  EXPECT_FALSE(LauncherManifestCodec::ValidPackagePath(std::nullopt));

  const std::string passing[] = {
      path240,
      "Binaries/Win64/x.dll",
      ".hidden/x",
      " a/b",
      "savedaccounts.json/x",
      "logs.txt",
      "Binaries/LauncherPackage.sha256.bak",
      "Binaries/x/LauncherPackage.sha256",
      "CON",
  };
  for (const auto& path : passing)
    EXPECT_TRUE(LauncherManifestCodec::ValidPackagePath(path)) << path;
  EXPECT_TRUE(LauncherManifestCodec::ValidPackagePath(Repeat("盾", 240)));
  EXPECT_TRUE(
      LauncherManifestCodec::ValidPackagePath(Repeat("\xF0\x9F\x98\x80", 120)));
}

TEST(ManifestValidate, DigestTexts) {
  const std::string mixed =
      "9f86D081884c7D659a2FEAA0c55AD015a3bf4f1b2b0b822cd15d6c15b0f00A08";
  EXPECT_TRUE(LauncherManifestCodec::IsHash(mixed));
  EXPECT_TRUE(LauncherManifestCodec::IsHash(kHashUpper));
  EXPECT_TRUE(LauncherManifestCodec::IsHash(std::string(64, '0')));
  const std::string failing[] = {
      "",
      mixed.substr(1),
      mixed + "0",
      "g" + mixed.substr(1),
      mixed.substr(1) + "G",
      "\xEF\xBC\x90" + mixed.substr(1),  // a full-width zero
      " " + mixed.substr(1),
      mixed.substr(1) + "\n",
      mixed.substr(0, 32) + std::string(1, '\0') + mixed.substr(33),
  };
  for (const auto& text : failing)
    EXPECT_FALSE(LauncherManifestCodec::IsHash(text)) << text;
  EXPECT_FALSE(LauncherManifestCodec::IsHash(std::nullopt));
}

// ---- Verify -----------------------------------------------------------------

const std::string& PublicKey() {
  static const std::string key = Testing::TestPublicKey();
  return key;
}

LauncherManifestCodec::UtcClock ClockAt(std::int64_t ticks) {
  return [ticks] { return ticks; };
}

ManifestPtr VerifyAtT(const SignedManifest& envelope,
                      const Text& key = PublicKey()) {
  return LauncherManifestCodec::Verify(envelope, key, ClockAt(kT));
}

// The message of the invalid-data error Verify fails with, or "" on success.
std::string VerifyOutcome(
    const SignedManifest& envelope,
    const LauncherManifestCodec::UtcClock& clock = ClockAt(kT)) {
  try {
    LauncherManifestCodec::Verify(envelope, PublicKey(), clock);
  } catch (const InvalidDataError& error) {
    return error.what();
  }
  return kPasses;
}

TEST(ManifestVerify, AcceptsAGoodEnvelope) {
  const ManifestPtr manifest = VerifyAtT(Envelope("good", "good"));
  ASSERT_TRUE(manifest);
  EXPECT_EQ(manifest->Version(), "1.4.2.7");
  EXPECT_EQ(manifest->LauncherFile(), "Sorvane(盾).exe");
  EXPECT_EQ(manifest->ExpiresAt().utcTicks, kT + 3600 * kTicksPerSecond);
  ASSERT_TRUE(manifest->Files());
  EXPECT_EQ(manifest->Files()->size(), 2u);

  // Base64 broken into lines reads the same.
  std::string wrapped;
  const std::string payload = EncodeBase64(Fixture("good.json"));
  for (std::size_t i = 0; i < payload.size(); i += 76)
    wrapped += payload.substr(i, 76) + "\r\n";
  const SignedManifest envelope(wrapped,
                                " " + EncodeBase64(Fixture("good.sig")) + "\n");
  EXPECT_TRUE(VerifyAtT(envelope));
}

TEST(ManifestVerify, MissingArguments) {
  const Text payload = EncodeBase64(Fixture("good.json"));
  const Text signature = EncodeBase64(Fixture("good.sig"));
  EXPECT_THROW(VerifyAtT(SignedManifest(std::nullopt, signature)),
               ArgumentError);
  EXPECT_THROW(VerifyAtT(SignedManifest(payload, std::nullopt)), ArgumentError);
}

TEST(ManifestVerify, KeyImportFailures) {
  const SignedManifest envelope = Envelope("good", "good");
  const std::string garbageBlock =
      "-----BEGIN PUBLIC KEY-----\nMAMCAQA=\n-----END PUBLIC KEY-----\n";
  const Text keys[] = {
      std::nullopt,
      "",
      "not a key",
      garbageBlock,
      PublicKey() + PublicKey(),
      Testing::ReadFile(KEZA_TEST_PRIVATE_KEY),
      PublicKey() + Testing::ReadFile(KEZA_TEST_PRIVATE_KEY),
      PublicKey() +
          "-----BEGIN ENCRYPTED PRIVATE KEY-----\nMAMCAQA=\n"
          "-----END ENCRYPTED PRIVATE KEY-----\n",
      Fixture("ec-public.pem"),
  };
  for (const Text& key : keys)
    EXPECT_THROW(VerifyAtT(envelope, key), KeyImportError)
        << key.value_or("(absent)");
  // Text around the block and other blocks do not matter.
  EXPECT_TRUE(VerifyAtT(envelope, "relay key\n" + PublicKey() +
                                      "-----BEGIN CERTIFICATE-----\nAA==\n"
                                      "-----END CERTIFICATE-----\n"));
}

TEST(ManifestVerify, RefusedSignatures) {
  const std::string payload = Fixture("good.json");
  std::string truncated = Fixture("good.sig");
  truncated.pop_back();
  std::string flipped = payload;
  flipped[flipped.size() / 2] ^= 1;
  const SignedManifest cases[] = {
      Envelope("good", "good.salt20"),
      Envelope("good", "good.sha1"),
      Envelope("good", "good.other-key"),
      Envelope("good", "at-t"),  // a good signature over other bytes
      SignedManifest(EncodeBase64(payload), EncodeBase64(truncated)),
      SignedManifest(EncodeBase64(payload), ""),
      SignedManifest(EncodeBase64(payload), " \r\n"),
      SignedManifest(EncodeBase64(payload), "AAAA"),
      SignedManifest(EncodeBase64(flipped), EncodeBase64(Fixture("good.sig"))),
  };
  for (const auto& envelope : cases)
    EXPECT_EQ(VerifyOutcome(envelope), kMismatch)
        << envelope.Signature().value_or("");
}

TEST(ManifestVerify, OrderOfFailures) {
  const Text goodPayload = EncodeBase64(Fixture("good.json"));
  const Text goodSignature = EncodeBase64(Fixture("good.sig"));
  // The payload text is decoded before the key is imported.
  EXPECT_THROW(VerifyAtT(SignedManifest("not base64!", goodSignature), ""),
               Base64FormatError);
  EXPECT_THROW(VerifyAtT(SignedManifest("not base64!", std::nullopt), ""),
               Base64FormatError);
  // The key is imported before the signature text is decoded.
  EXPECT_THROW(VerifyAtT(SignedManifest(goodPayload, "not base64!"), ""),
               KeyImportError);
  EXPECT_THROW(VerifyAtT(SignedManifest(goodPayload, std::nullopt), ""),
               KeyImportError);
  EXPECT_THROW(VerifyAtT(SignedManifest(goodPayload, "-_-_")),
               Base64FormatError);
  // The signature comes before reading, validation and expiry.
  EXPECT_EQ(VerifyOutcome(Envelope("bad-schema-expired", "good")), kMismatch);
  EXPECT_EQ(VerifyOutcome(Envelope("not-json", "good")), kMismatch);
  EXPECT_EQ(VerifyOutcome(Envelope("null", "good")), kMismatch);
  // Signed, then: the reading, the literal null, the rules before expiry.
  EXPECT_THROW(VerifyAtT(Envelope("not-json", "not-json")), JsonReadError);
  EXPECT_EQ(VerifyOutcome(Envelope("null", "null")), kEmpty);
  EXPECT_EQ(VerifyOutcome(Envelope("bad-schema-expired", "bad-schema-expired")),
            kFields);
}

TEST(ManifestVerify, ExpiryWindowIncludesBothEnds) {
  const struct {
    const char* payload;
    std::string expected;
  } cases[] = {
      {"at-t", kPasses},
      {"at-t-plus8", kPasses},
      {"at-t-utc0", kPasses},
      {"before-t", kExpired},
      {"before-t-plus8", kExpired},
      {"before-t-utc0", kExpired},
      {"window-end", kPasses},
      {"window-end-plus8", kPasses},
      {"window-end-utc0", kPasses},
      {"after-window", kExpired},
      {"after-window-plus8", kExpired},
      {"after-window-utc0", kExpired},
  };
  for (const auto& c : cases)
    EXPECT_EQ(VerifyOutcome(Envelope(c.payload, c.payload)), c.expected)
        << c.payload;
}

TEST(ManifestVerify, ReadsTheClockOnceForEachEndOfTheWindow) {
  // The upper end takes the second reading: a clock that steps back by
  // 100 ns between the readings refuses a manifest at the window's end.
  int readings = 0;
  const LauncherManifestCodec::UtcClock stepping = [&readings] {
    return readings++ == 0 ? kT : kT - 1;
  };
  EXPECT_EQ(VerifyOutcome(Envelope("window-end", "window-end"), stepping),
            kExpired);
  EXPECT_EQ(readings, 2);
}

TEST(ManifestVerify, TheDefaultClockIsTheWallClock) {
  // The fixtures expire in 2030, far more than 2 hours from now.
  EXPECT_GT(kT, Keza::Platform::UtcNowTicks() + 7200 * kTicksPerSecond);
  try {
    LauncherManifestCodec::Verify(Envelope("good", "good"), PublicKey());
    FAIL() << "a manifest expiring in 2030 was accepted";
  } catch (const InvalidDataError& error) {
    EXPECT_EQ(error.what(), kExpired);
  }
}

}  // namespace
}  // namespace KezaDistribution
