// The HTTP transport of the release source (libcurl on Linux, WinHTTP on
// Windows). One client carries every request of a source: it follows no
// redirects, keeps no cookies, sends "Cache-Control: no-cache", offers no
// content coding, uses the system's proxy settings and speaks HTTP/1.1.
//
// A request completes once its status line and headers are in; the body is
// then pulled with Read. Every wait observes the caller's signal.
//
// Failures, as ReleaseSource::IsTransient tells them apart:
// - status line and headers not in within the request time-out:
//   Core::HttpTimeoutError;
// - no status at all (refused, reset or closed before the headers):
//   Core::HttpRequestError without a status;
// - an HTTP-layer fault while the body is read (closed before the declared
//   length or the final chunk, malformed chunked framing):
//   Core::HttpBodyError;
// - a failure below HTTP while the body is read (a connection reset):
//   Core::NetworkError;
// - the caller's signal: Core::CancellationError.
// A status outside 2xx is no failure here; the caller judges the status.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "core/cancellation.h"

namespace Keza::Platform {

// The most that one Read hands over.
inline constexpr std::size_t kHttpChunkBytes = 81'920;
// The time a request has to deliver its status line and headers.
inline constexpr std::chrono::milliseconds kHttpRequestTimeout{100'000};

class HttpResponse {
 public:
  virtual ~HttpResponse() = default;
  HttpResponse() = default;
  HttpResponse(const HttpResponse&) = delete;
  HttpResponse& operator=(const HttpResponse&) = delete;

  virtual int Status() const = 0;
  virtual const std::string& ReasonPhrase() const = 0;
  // The declared Content-Length, when the response has one.
  virtual std::optional<std::int64_t> ContentLength() const = 0;
  // Fills the buffer with up to count bytes (at most kHttpChunkBytes) and
  // returns fewer only at the end of the body; 0 means the body has ended.
  virtual std::size_t Read(std::uint8_t* buffer, std::size_t count) = 0;
};

class HttpClient {
 public:
  explicit HttpClient(
      std::chrono::milliseconds requestTimeout = kHttpRequestTimeout);
  ~HttpClient();
  HttpClient(const HttpClient&) = delete;
  HttpClient& operator=(const HttpClient&) = delete;

  // Sends a GET for an absolute http(s) URL. The response must be released
  // before the client, and the signal must outlive the response.
  std::unique_ptr<HttpResponse> Get(const std::string& url,
                                    const Core::CancellationSignal& signal);

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace Keza::Platform
