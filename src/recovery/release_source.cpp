/*
 * Fetches the signed launcher manifest and the package it names, and hands each over only after
 * its checks have passed. Current downloads into memory, has the codec verify the envelope against
 * the public key, then holds the manifest to this launcher, to its own server and to the permitted
 * paths. Archive takes such a manifest and streams the package into a temporary file, which it
 * checks by length and hash. Both go through Download, which repeats DownloadOnce after transient
 * failures. The requests share one HTTP client, so nothing can be fetched after Dispose.
 */
#include "recovery/release_source.h"

#include <array>
#include <stdexcept>
#include <vector>

#include "core/errors.h"
#include "core/text.h"
#include "manifest/codec.h"
#include "manifest/json.h"
#include "platform/build_config.h"
#include "platform/file.h"
#include "platform/fs.h"
#include "platform/random.h"
#include "recovery/installation.h"
#include "recovery/program.h"

namespace KezaLauncherRecovery {

using Keza::Core::CancellationError;
using Keza::Core::CancellationSignal;
using Keza::Core::HttpBodyError;
using Keza::Core::HttpRequestError;
using Keza::Core::HttpTimeoutError;
using Keza::Core::InvalidDataError;
using Keza::Core::IoError;
using Keza::Core::Stream;
using Keza::Core::Uri;
namespace Platform = Keza::Platform;

namespace {

constexpr char kRetryLineStart[] = "连接下载服务器中断，正在自动重试（";
constexpr char kRetryLineEnd[] = "/2）。";
constexpr char kAbnormalResponse[] = "更新服务响应异常，HTTP ";
constexpr char kTooLarge[] = "下载内容超出清单大小。";
constexpr char kEmptyManifest[] = "更新清单为空。";
constexpr char kNotOurLauncher[] = "更新服务未返回本游戏的完整登录器清单。";
constexpr char kPackageMismatch[] =
    "下载包的大小或 SHA-256 与签名清单不符，请重新打开修复入口。";
constexpr char kDownloadingPackage[] = "下载修复包。";
constexpr char kKeyResource[] = "relay-public-key.pem";

// Counts the first try as well, so there are two retries. The "/2" in kRetryLineEnd states that
// number and has to change with it.
constexpr int kAttempts = 3;

Uri ParseOrThrow(const std::string& text) {
  auto uri = Keza::Core::ParseAbsoluteUri(text);
  if (!uri) {
    throw Keza::Core::ArgumentError("The manifest address '" + text +
                                    "' is not an absolute URI.");
  }
  return *uri;
}

// The built-in endpoint, parsed once on first use.
const Uri& BuiltInManifestUri() {
  // If parsing throws, the static stays uninitialised and the next call tries again.
  static const Uri uri = ParseOrThrow(Platform::BuiltInManifestUri());
  return uri;
}

// The resource text as UTF-8: a leading byte-order mark goes, and invalid
// sequences become U+FFFD as a UTF-8 text reader makes them.
std::string DecodeResourceText(std::string bytes) {
  if (bytes.starts_with("\xEF\xBB\xBF")) bytes.erase(0, 3);
  if (Keza::Core::IsValidUtf8(bytes)) return bytes;
  return Keza::Core::EncodeUtf8(Keza::Core::DecodeUtf8(bytes));
}

std::string EmbeddedKey() {
  auto text = Platform::EmbeddedResource(kKeyResource);
  if (!text) {
    throw Keza::Core::ArgumentError(
        "Value cannot be null. (Parameter 'stream')");
  }
  return DecodeResourceText(std::move(*text));
}

// What goes on the wire: no user information, no fragment.
std::string RequestUrl(const Uri& uri) {
  std::string url = uri.scheme;
  url += "://";
  url += uri.host;
  if (uri.port) {
    url += ':';
    url += std::to_string(*uri.port);
  }
  url += uri.PathAndQuery();
  return url;
}

bool IsVersionWhiteSpace(char c) {
  return (c >= '\t' && c <= '\r') || c == ' ';
}

// One component: white space, at most one sign, digits, white space, then
// only NULs; a value from 0 to 2,147,483,647 ("-0" counts as 0).
bool IsVersionComponent(std::string_view text) {
  // " +7 " passes, while "- 7" fails because the digits must follow the sign directly.
  std::size_t i = 0;
  while (i < text.size() && IsVersionWhiteSpace(text[i])) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  const std::size_t digits = i;
  std::int64_t value = 0;
  while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
    value = value * 10 + (text[i] - '0');
    // Tested after each digit, so value never exceeds 21,474,836,479 and cannot overflow 64 bits,
    // however long the run of digits is.
    if (value > 2'147'483'647) return false;
    ++i;
  }
  // Without a digit there is no number: this refuses "", "+" and the empty middle of "1..2".
  if (i == digits) return false;
  while (i < text.size() && IsVersionWhiteSpace(text[i])) ++i;
  while (i < text.size() && text[i] == '\0') ++i;
  if (i != text.size()) return false;
  return !negative || value == 0;
}

std::string RandomFileName() {
  // 32 symbols, so five random bits pick one without bias.
  static constexpr char kAlphabet[] = "abcdefghijklmnopqrstuvwxyz012345";
  // Eight symbols for the name and three for the extension, one random byte each.
  std::array<std::uint8_t, 11> random{};
  Platform::RandomBytes(random.data(), random.size());
  std::string name;
  for (std::size_t i = 0; i < random.size(); ++i) {
    if (i == 8) name += '.';
    // The mask keeps the low five bits: byte 58 gives index 26, which is '0'.
    name += kAlphabet[random[i] & 31];
  }
  return name;
}

}  // namespace

// Both references are kept, so lines and sleeper must outlive the source.
ReleaseSource::ReleaseSource(Keza::Core::LineSink& lines,
                             Keza::Core::Sleeper& sleeper)
    : lines_(lines),
      sleeper_(sleeper),
      http_(std::make_unique<Platform::HttpClient>()),
      manifestUri_(BuiltInManifestUri()),
      publicKeyPem_(EmbeddedKey()) {}

ReleaseSource::ReleaseSource(const std::string& manifestUri,
                             std::string publicKeyPem,
                             Keza::Core::LineSink& lines,
                             Keza::Core::Sleeper& sleeper,
                             std::chrono::milliseconds requestTimeout)
    : lines_(lines),
      sleeper_(sleeper),
      http_(std::make_unique<Platform::HttpClient>(requestTimeout)),
      manifestUri_(ParseOrThrow(manifestUri)),
      publicKeyPem_(std::move(publicKeyPem)) {}

ReleaseSource::~ReleaseSource() = default;

// A later download fails in DownloadOnce with a logic_error, which IsTransient does not accept, so
// it is not retried. Calling Dispose twice does no harm.
void ReleaseSource::Dispose() { http_.reset(); }

// The limit is a ceiling. With exact set, it is also the length that a declared Content-Length
// must equal, and progress lines are written.
void ReleaseSource::Download(const Uri& uri, Stream& destination,
                             std::int64_t limit, bool exact,
                             const CancellationSignal& cancellation) {
  for (int attempt = 1;; ++attempt) {
    // Drops what a failed attempt has written; otherwise the retry would add its body to a partial
    // one.
    destination.SetLength(0);
    destination.Seek(0);
    try {
      DownloadOnce(uri, destination, limit, exact, cancellation);
      return;
    } catch (const std::exception& error) {
      // A plain rethrow keeps the error's dynamic type, which callers use to tell failures apart.
      if (attempt >= kAttempts || cancellation.IsCancelled() ||
          !IsTransient(error)) {
        throw;
      }
    }
    // The failed attempt's response is gone by now.
    lines_.WriteLine(kRetryLineStart + std::to_string(attempt) + kRetryLineEnd);
    // Waits 2 seconds after the first failure and 4 after the second; the third has already been
    // rethrown above.
    if (!sleeper_.Sleep(std::chrono::seconds(2 * attempt), cancellation)) {
      throw CancellationError(Keza::Core::kTaskCanceled);
    }
  }
}

void ReleaseSource::DownloadOnce(const Uri& uri, Stream& destination,
                                 std::int64_t limit, bool exact,
                                 const CancellationSignal& cancellation) {
  if (!http_) throw std::logic_error("Cannot access a disposed object.");
  const auto response = http_->Get(RequestUrl(uri), cancellation);
  const int status = response->Status();
  if (status < 200 || status > 299) {
    throw HttpRequestError("Response status code does not indicate success: " +
                               std::to_string(status) + " (" +
                               response->ReasonPhrase() + ").",
                           status);
  }
  // Other success codes are refused too: a 206, for example, carries only part of the resource.
  if (status != 200) {
    throw IoError(kAbnormalResponse + std::to_string(status) + "。");
  }
  const auto declared = response->ContentLength();
  // Refuses a wrong size before any byte is written. When no length is declared, the running total
  // below has to enforce the limit.
  if (declared && (*declared > limit || (exact && *declared != limit))) {
    throw IoError(kAbnormalResponse + std::string("200。"));
  }

  std::vector<std::uint8_t> buffer(Platform::kHttpChunkBytes);
  std::int64_t total = 0;
  std::int32_t reported = 0;
  for (;;) {
    const std::size_t count = response->Read(buffer.data(), buffer.size());
    if (count == 0) break;
    total += static_cast<std::int64_t>(count);
    // Checked before the write, so destination never holds more than limit. It also keeps a limit
    // of 0 away from the division below, as the first byte already exceeds it.
    if (total > limit) throw InvalidDataError(kTooLarge);
    destination.Write(buffer.data(), count);
    // total <= limit, so the tenth is 0 to 10; the product may not fit in
    // 64 bits for limits near the top of the range.
    const auto step =
        static_cast<std::int32_t>(static_cast<__int128>(total) * 10 / limit);
    // With a limit of 1000, the first 250 bytes give step 2 and print 20%. A chunk that crosses
    // several tenths prints only the highest.
    if (exact && step > reported) {
      lines_.WriteLine("下载 " + std::to_string(step * 10) + "%");
      reported = step;
    }
  }
}

bool ReleaseSource::IsTransient(const std::exception& error) {
  // The client's own time-out (never the caller's cancellation).
  if (dynamic_cast<const HttpTimeoutError*>(&error)) return true;
  // The HTTP layer gave up on the body: cut short or badly framed.
  if (dynamic_cast<const HttpBodyError*>(&error)) return true;
  if (const auto* request = dynamic_cast<const HttpRequestError*>(&error)) {
    const auto status = request->Status();
    // No status: the request did not go out or got no answer.
    if (!status) return true;
    // A 503 may pass with time, whereas a 404 would only come back again.
    return *status == 408 || *status == 429 || *status >= 500;
  }
  // Other errors, such as the InvalidDataError for an oversized body, end Download at once.
  return false;
}

KezaDistribution::ManifestPtr ReleaseSource::Current(
    const CancellationSignal& cancellation) {
  KezaDistribution::ManifestPtr manifest;
  {
    Keza::Core::MemoryStream body;
    // The manifest's size is not known beforehand, so exact is false and the limit is only a
    // ceiling.
    Download(manifestUri_, body, kManifestLimit, false, cancellation);
    const auto& bytes = body.Data();
    const auto envelope =
        KezaDistribution::LauncherManifestJson::SignedManifest(std::string_view(
            reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    if (!envelope) throw InvalidDataError(kEmptyManifest);
    // Must come before any field is read: the checks below rely on values that the key has vouched
    // for.
    manifest = KezaDistribution::LauncherManifestCodec::Verify(*envelope,
                                                               publicKeyPem_);
  }

  // Verify has accepted DownloadUrl as an absolute URI already.
  const auto packageUri =
      manifest->DownloadUrl()
          ? Keza::Core::ParseAbsoluteUri(*manifest->DownloadUrl())
          : std::nullopt;
  const auto& files = manifest->Files();
  // The order matters, since each optional or pointer is tested before it is used. Comparing
  // scheme and authority with the manifest's own address keeps the package on the same server, so
  // a manifest that names another host is refused even when its signature holds.
  const bool ours =
      manifest->LauncherFile() == std::string(kLauncherFileName) && files &&
      !files->empty() && manifest->Version() &&
      IsVersionNumber(*manifest->Version()) && packageUri &&
      packageUri->Authority() == manifestUri_.Authority() &&
      packageUri->scheme == manifestUri_.scheme &&
      Keza::Core::EndsWithIgnoreCase(packageUri->path, "/Vizadu.zip");
  if (!ours) throw InvalidDataError(kNotOurLauncher);

  // Only a manifest of this launcher has its paths held to its scope; the
  // codec has made sure that every entry and path is present.
  for (const auto& entry : *files) {
    Installation::RequireLauncherPath(entry->Path().value());
  }
  return manifest;
}

std::unique_ptr<Stream> ReleaseSource::Archive(
    const KezaDistribution::LauncherManifest& manifest,
    const CancellationSignal& cancellation) {
  const std::string path =
      Platform::Join(Platform::TemporaryDirectory(), RandomFileName());
  // From here on every failure closes the file, and so deletes it.
  std::unique_ptr<Platform::File> file = Platform::CreateDeleteOnClose(path);

  lines_.WriteLine(kDownloadingPackage);
  const auto uri = manifest.DownloadUrl()
                       ? Keza::Core::ParseAbsoluteUri(*manifest.DownloadUrl())
                       : std::nullopt;
  if (!uri) {
    throw Keza::Core::ArgumentError(
        "The package address is not an absolute URI.");
  }
  // Exact, so a declared length other than PackageBytes fails before the body is read.
  Download(*uri, *file, manifest.PackageBytes(), true, cancellation);

  // Download leaves the position at the end, and the hash has to cover the file from its first
  // byte.
  file->Seek(0);
  // The length is needed here as well: a body without a declared length can end early and still
  // leave DownloadOnce without an error.
  if (file->Length() != manifest.PackageBytes() ||
      !Installation::HashMatches(*file, manifest.PackageSha256())) {
    throw InvalidDataError(kPackageMismatch);
  }
  // Hashing has moved the position; the caller expects to read from the start.
  file->Seek(0);
  return file;
}

bool ReleaseSource::IsVersionNumber(std::string_view text) {
  std::size_t components = 0;
  for (;;) {
    // Without a further dot, find returns npos and substr takes the rest as the last component.
    // "1.2.3" counts three and passes, "1" counts one and fails, and "1.2." fails on its empty
    // last component.
    const std::size_t dot = text.find('.');
    if (!IsVersionComponent(text.substr(0, dot))) return false;
    ++components;
    if (dot == std::string_view::npos) break;
    text.remove_prefix(dot + 1);
  }
  return components >= 2 && components <= 4;
}

}  // namespace KezaLauncherRecovery
