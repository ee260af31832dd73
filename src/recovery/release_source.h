// The release server as the repair flow sees it: the signed manifest and the
// launcher package, fetched over the one HTTP client of the source with a
// size limit, progress lines and up to two retries of transient failures.
#pragma once

#include <chrono>
#include <cstdint>
#include <exception>
#include <memory>
#include <string>
#include <string_view>

#include "core/cancellation.h"
#include "core/lines.h"
#include "core/stream.h"
#include "core/uri.h"
#include "manifest/records.h"
#include "platform/http.h"

namespace KezaLauncherRecovery {

class ReleaseSource final {
 public:
  // The most that the manifest endpoint may send.
  static constexpr std::int64_t kManifestLimit = 524'288;

  // The built-in endpoint and the embedded key "relay-public-key.pem"; fails
  // with ArgumentError when the executable carries no such resource.
  ReleaseSource(Keza::Core::LineSink& lines, Keza::Core::Sleeper& sleeper);
  // For tests: another endpoint and key text, and a shorter request time-out.
  ReleaseSource(const std::string& manifestUri, std::string publicKeyPem,
                Keza::Core::LineSink& lines, Keza::Core::Sleeper& sleeper,
                std::chrono::milliseconds requestTimeout =
                    Keza::Platform::kHttpRequestTimeout);
  ~ReleaseSource();
  ReleaseSource(const ReleaseSource&) = delete;
  ReleaseSource& operator=(const ReleaseSource&) = delete;

  const Keza::Core::Uri& ManifestUri() const { return manifestUri_; }
  const std::string& PublicKeyPem() const { return publicKeyPem_; }

  // Moves one resource into destination (emptied before every attempt)
  // under limit, with up to three attempts. On success destination holds
  // exactly the last attempt's body and is positioned at its end.
  void Download(const Keza::Core::Uri& uri, Keza::Core::Stream& destination,
                std::int64_t limit, bool exact,
                const Keza::Core::CancellationSignal& cancellation);
  // One attempt of Download.
  void DownloadOnce(const Keza::Core::Uri& uri, Keza::Core::Stream& destination,
                    std::int64_t limit, bool exact,
                    const Keza::Core::CancellationSignal& cancellation);
  // Whether a failed attempt is worth another one.
  static bool IsTransient(const std::exception& error);
  // Releases the HTTP client; the source is not used afterwards.
  void Dispose();

  // The verified manifest, held to this game's launcher and this server.
  KezaDistribution::ManifestPtr Current(
      const Keza::Core::CancellationSignal& cancellation);
  // The manifest's package in a temporary file that vanishes on close,
  // checked by size and SHA-256 and positioned at its first byte.
  std::unique_ptr<Keza::Core::Stream> Archive(
      const KezaDistribution::LauncherManifest& manifest,
      const Keza::Core::CancellationSignal& cancellation);

  // Two to four dot-separated components, each a non-negative 32-bit
  // integer in the lenient integer form (white space, a sign, trailing NULs).
  static bool IsVersionNumber(std::string_view text);

 private:
  Keza::Core::LineSink& lines_;
  Keza::Core::Sleeper& sleeper_;
  std::unique_ptr<Keza::Platform::HttpClient> http_;
  Keza::Core::Uri manifestUri_;
  std::string publicKeyPem_;
};

}  // namespace KezaLauncherRecovery
