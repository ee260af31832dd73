/*
 * Turns a signed envelope into a manifest that is authentic, well formed and current. Verify
 * decodes the payload, checks the signature over exactly those bytes, and only then parses them as
 * JSON, so unsigned content does not reach the parser. Validate next applies the field rules,
 * using ValidPackagePath for paths and IsHash for digests, and the expiry is tested last. Each
 * failed check throws, so a returned manifest has passed them all. The order of the checks decides
 * which message the user sees.
 */
#include "manifest/codec.h"

#include <array>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "core/base64.h"
#include "core/errors.h"
#include "core/pem.h"
#include "core/text.h"
#include "core/uri.h"
#include "manifest/json.h"
#include "platform/clock.h"
#include "platform/rsa.h"
#include "platform/sha256.h"

namespace KezaDistribution {
namespace {

using Keza::Core::InvalidDataError;

constexpr char kSignatureMismatch[] = "登录器更新配置签名不匹配。";
constexpr char kEmptyManifest[] = "登录器更新配置为空。";
constexpr char kExpired[] = "登录器更新配置已过期，请重试。";
constexpr char kInvalidFields[] = "登录器更新清单字段无效。";
constexpr char kInvalidLauncherFile[] = "登录器文件名无效。";
constexpr char kInvalidDownloadUrl[] = "登录器更新包地址无效。";
constexpr char kInvalidFileCount[] = "登录器配套文件清单数量无效。";
constexpr char kInvalidFileList[] = "登录器配套文件清单无效。";
constexpr char kLauncherEntryMismatch[] =
    "登录器主程序与配套文件清单身份不一致。";

constexpr std::int64_t kMaxBytes = 1'073'741'824;       // 1 GiB
constexpr std::int64_t kMaxTotalBytes = 2'147'483'648;  // 2 GiB
constexpr std::size_t kMaxVersionLength = 80;
constexpr std::size_t kMaxPathLength = 240;
constexpr std::size_t kMaxFiles = 512;
// 7200 seconds, so two hours, counted in clock ticks.
constexpr std::int64_t kExpiryWindowTicks = 7'200 * kTicksPerSecond;

// Matched against whole path segments without regard to case: "Logs/a.txt" is refused,
// "catalogs/a.txt" is not.
constexpr std::array<std::string_view, 12> kReservedSegments = {
    "account",     "accounts",   "saved",
    "save",        "log",        "logs",
    "screenshots", "screenshot", "sessionregistry",
    "history",     "private",    ".keza-file-patch"};

[[noreturn]] void Invalid(const char* message) {
  throw InvalidDataError(message);
}

bool IsAsciiLetter(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// The 41 invalid file-name characters, the same on every system.
bool HasInvalidFileNameCharacter(std::string_view text) {
  for (const char ch : text) {
    // Where char is signed, the bytes of non-ASCII UTF-8 text are negative and would count as
    // control characters without this cast.
    const unsigned char c = static_cast<unsigned char>(ch);
    if (c < 0x20) return true;
    switch (c) {
      case '"':
      case '<':
      case '>':
      case '|':
      case ':':
      case '*':
      case '?':
      case '\\':
      case '/':
        return true;
      default:
        break;
    }
  }
  return false;
}

bool ValidSegment(std::string_view segment) {
  if (segment.empty() || segment == "." || segment == "..") return false;
  const char last = segment.back();
  // Windows drops trailing spaces and dots, so "a.dll." would name the same file as "a.dll" and
  // get past comparisons by name.
  if (last == ' ' || last == '.') return false;
  if (HasInvalidFileNameCharacter(segment)) return false;
  for (const auto reserved : kReservedSegments)
    if (Keza::Core::EqualsIgnoreCase(segment, reserved)) return false;
  return true;
}

// The file name is the whole text: no directory part and no drive prefix.
bool IsBareFileName(std::string_view name) {
  if (name.find_first_of("\\/") != std::string_view::npos) return false;
  // "C:tool.exe" has no separator, yet it names a drive and not just a file.
  return !(name.size() >= 2 && IsAsciiLetter(name[0]) && name[1] == ':');
}

std::vector<std::uint8_t> DecodeArgument(const Text& text, const char* name) {
  // Only an absent field is reported here; an empty one goes on to the Base64 decoder.
  if (!text)
    throw Keza::Core::ArgumentError(
        std::string("Missing argument: the signed manifest has no ") + name +
        ".");
  return Keza::Core::DecodeBase64(*text);
}

}  // namespace

ManifestPtr LauncherManifestCodec::Verify(const SignedManifest& envelope,
                                          const Text& publicKeyPem) {
  return Verify(envelope, publicKeyPem, &Keza::Platform::UtcNowTicks);
}

ManifestPtr LauncherManifestCodec::Verify(const SignedManifest& envelope,
                                          const Text& publicKeyPem,
                                          const UtcClock& clock) {
  // The payload text is decoded before any key exists.
  const std::vector<std::uint8_t> payload =
      DecodeArgument(envelope.Payload(), "Payload");

  // The key object lives until this call returns or fails.
  Keza::Platform::RsaPublicKey key;
  key.Import(Keza::Core::PublicKeyDerFromPem(
      publicKeyPem ? std::string_view(*publicKeyPem) : std::string_view()));

  const std::vector<std::uint8_t> signature =
      DecodeArgument(envelope.Signature(), "Signature");
  Keza::Platform::Sha256 hash;
  // The hash covers the decoded bytes, not their Base64 text.
  hash.Update(payload.data(), payload.size());
  if (!key.VerifyPssSha256(hash.Finish(), signature))
    Invalid(kSignatureMismatch);

  // Exactly the signed bytes are read.
  ManifestPtr manifest =
      LauncherManifestJson::LauncherManifest(std::string_view(
          reinterpret_cast<const char*>(payload.data()), payload.size()));
  if (!manifest) Invalid(kEmptyManifest);
  Validate(*manifest);

  const std::int64_t expiresAt = manifest->ExpiresAt().utcTicks;
  // An expiry equal to the current time still passes. The next check also refuses one too far
  // ahead: 7200 seconds from now is accepted, 7201 is not. The clock is read anew for each check.
  if (expiresAt < clock()) Invalid(kExpired);
  if (expiresAt > clock() + kExpiryWindowTicks) Invalid(kExpired);
  return manifest;
}

void LauncherManifestCodec::Validate(const LauncherManifest& manifest) {
  using Keza::Core::EqualsIgnoreCase;
  using Keza::Core::IsBlank;
  using Keza::Core::Utf16Length;

  if (manifest.SchemaVersion() != 1) Invalid(kInvalidFields);
  const Text& version = manifest.Version();
  if (!version || IsBlank(*version)) Invalid(kInvalidFields);
  // Counted in UTF-16 units, so a character beyond the basic plane counts as two.
  if (Utf16Length(*version) > kMaxVersionLength) Invalid(kInvalidFields);
  if (manifest.PackageBytes() <= 0 || manifest.PackageBytes() > kMaxBytes)
    Invalid(kInvalidFields);
  // IsHash refuses an absent value too, which is what allows the digest to be dereferenced at the
  // end of this method.
  if (!IsHash(manifest.LauncherSha256())) Invalid(kInvalidFields);
  if (!IsHash(manifest.PackageSha256())) Invalid(kInvalidFields);

  const Text& launcherFile = manifest.LauncherFile();
  if (!launcherFile || IsBlank(*launcherFile)) Invalid(kInvalidLauncherFile);
  if (!IsBareFileName(*launcherFile)) Invalid(kInvalidLauncherFile);
  if (HasInvalidFileNameCharacter(*launcherFile)) Invalid(kInvalidLauncherFile);
  if (!Keza::Core::EndsWithIgnoreCase(*launcherFile, ".exe"))
    Invalid(kInvalidLauncherFile);

  const Text& downloadUrl = manifest.DownloadUrl();
  if (!downloadUrl) Invalid(kInvalidDownloadUrl);
  const auto uri = Keza::Core::ParseAbsoluteUri(*downloadUrl);
  if (!uri) Invalid(kInvalidDownloadUrl);
  // The plain comparison is enough because ParseAbsoluteUri has already lowered the scheme.
  if (uri->scheme != "http" && uri->scheme != "https")
    Invalid(kInvalidDownloadUrl);
  if (uri->userInfo && !uri->userInfo->empty()) Invalid(kInvalidDownloadUrl);

  const PackageFileListPtr& files = manifest.Files();
  // An absent list is valid and ends the checks here, while a list that is present but empty is an
  // error.
  if (!files) return;
  if (files->empty() || files->size() > kMaxFiles) Invalid(kInvalidFileCount);

  // One pass: each entry meets every rule before the next is looked at.
  std::unordered_set<std::string> seenPaths;
  std::int64_t total = 0;
  for (const PackageFilePtr& entry : *files) {
    if (!entry) Invalid(kInvalidFileList);
    if (!ValidPackagePath(entry->Path())) Invalid(kInvalidFileList);
    // Folding to upper case makes "A.dll" and "a.dll" duplicates, as they would be one file where
    // names ignore case. The path can be dereferenced because ValidPackagePath refuses an absent
    // one.
    if (!seenPaths.insert(Keza::Core::ToUpperInvariant(*entry->Path())).second)
      Invalid(kInvalidFileList);
    if (entry->Bytes() < 0 || entry->Bytes() > kMaxBytes)
      Invalid(kInvalidFileList);
    if (!IsHash(entry->Sha256())) Invalid(kInvalidFileList);
    // Cannot overflow: 512 entries of at most 1 GiB add up to 2^39. The limit can therefore wait
    // until after the loop.
    total += entry->Bytes();
  }
  if (total > kMaxTotalBytes) Invalid(kLauncherEntryMismatch);

  const LauncherPackageFile* launcher = nullptr;
  for (const PackageFilePtr& entry : *files) {
    // launcherFile has no directory part, so only an entry at the top level can match: "bin/x.exe"
    // is not "x.exe".
    if (EqualsIgnoreCase(*entry->Path(), *launcherFile)) {
      launcher = entry.get();
      break;
    }
  }
  // Other files may be empty, the launcher may not.
  if (launcher == nullptr || launcher->Bytes() == 0)
    Invalid(kLauncherEntryMismatch);
  // Both digests may use either case of hex digits, so case is ignored.
  if (!EqualsIgnoreCase(*launcher->Sha256(), *manifest.LauncherSha256()))
    Invalid(kLauncherEntryMismatch);
}

bool LauncherManifestCodec::ValidPackagePath(const Text& path) {
  if (!path || path->empty() || Keza::Core::Utf16Length(*path) > kMaxPathLength)
    return false;
  const std::string_view text = *path;
  if (text.find('\\') != std::string_view::npos) return false;
  const auto isSeparator = [](char c) { return c == '\\' || c == '/'; };
  if (text.size() >= 2 && isSeparator(text[0]) &&
      (text[1] == '?' || isSeparator(text[1])))
    return false;
  if (text.size() >= 3 && IsAsciiLetter(text[0]) && text[1] == ':' &&
      isSeparator(text[2]))
    return false;

  std::string_view last;
  // Visits the segments between slashes. A leading, trailing or doubled slash yields an empty
  // segment, which ValidSegment refuses. After "bin/a.dll", last is left at "a.dll", the file name
  // needed below.
  for (std::size_t start = 0;;) {
    const std::size_t slash = text.find('/', start);
    last = text.substr(start, slash == std::string_view::npos
                                  ? std::string_view::npos
                                  : slash - start);
    if (!ValidSegment(last)) return false;
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
  if (Keza::Core::EqualsIgnoreCase(text, "Binaries/LauncherPackage.sha256"))
    return false;
  // This name is refused in every directory, whereas the check above concerns one exact path.
  return !Keza::Core::EqualsIgnoreCase(last, "savedaccounts.json");
}

bool LauncherManifestCodec::IsHash(const Text& text) {
  // 64 ASCII hex digits are 64 bytes and 64 UTF-16 code units alike.
  if (!text || text->size() != 64) return false;
  for (const char c : *text) {
    const bool hex = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') ||
                     (c >= 'a' && c <= 'f');
    if (!hex) return false;
  }
  return true;
}

}  // namespace KezaDistribution
