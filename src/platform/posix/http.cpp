// The HTTP transport over libcurl. A multi handle owned by the client keeps
// the connection cache across requests; each request is one easy handle on
// it, driven by hand so that every wait can look at the caller's signal and
// the body can be pulled: the write callback fills a bounded buffer and
// pauses the transfer while the reader has not drained it.
//
// How curl's failures land in the kinds of http.h:
// - the header deadline (our own, 100 s from the start of the request,
//   connecting included) -> HttpTimeoutError;
// - any failure before the status line and headers (CURLE_COULDNT_CONNECT,
//   CURLE_GOT_NOTHING, CURLE_RECV_ERROR, CURLE_SEND_ERROR, ...)
//   -> HttpRequestError without a status;
// - after the headers, CURLE_PARTIAL_FILE (closed before the declared length
//   or the final chunk) and a CURLE_RECV_ERROR that curl's chunk parser
//   raised (its message names the chunked encoding) -> HttpBodyError;
// - after the headers, any other CURLE_RECV_ERROR (recv failed, such as a
//   reset by the peer) -> NetworkError;
// - after the headers, anything else curl reports -> HttpBodyError;
// - the caller's signal -> CancellationError.
#include "platform/http.h"

#include <curl/curl.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <vector>

#include "core/errors.h"

namespace Keza::Platform {
namespace {

using Core::CancellationError;
using Core::CancellationSignal;
using Core::HttpBodyError;
using Core::HttpRequestError;
using Core::HttpTimeoutError;
using Core::NetworkError;
using Clock = std::chrono::steady_clock;

// How long one wait lasts before the signal and the deadline are looked at.
constexpr int kSliceMilliseconds = 20;

void InitialiseCurl() {
  static std::once_flag once;
  std::call_once(once, [] {
    if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) {
      throw HttpRequestError("The HTTP library could not be initialised.");
    }
  });
}

std::string RequestFailed(const std::string& detail) {
  return "An error occurred while sending the request. (" + detail + ")";
}

std::string TimeoutMessage(std::chrono::milliseconds timeout) {
  const auto ms = timeout.count();
  return "The request was canceled due to the configured time-out of " +
         (ms % 1000 == 0 ? std::to_string(ms / 1000) + " seconds"
                         : std::to_string(ms) + " milliseconds") +
         " elapsing.";
}

class CurlResponse final : public HttpResponse {
 public:
  CurlResponse(CURLM* multi, const CancellationSignal& signal,
               Clock::time_point deadline, std::chrono::milliseconds timeout)
      : multi_(multi), signal_(signal), deadline_(deadline), timeout_(timeout) {
    easy_ = curl_easy_init();
    if (easy_ == nullptr)
      throw HttpRequestError(RequestFailed("out of memory"));
    errors_[0] = '\0';
  }

  ~CurlResponse() override {
    // An unfinished transfer closes its connection here; curl keeps only
    // connections whose response was read to the end.
    if (added_) curl_multi_remove_handle(multi_, easy_);
    curl_easy_cleanup(easy_);
  }

  void Start(const std::string& url, curl_slist* headers) {
    curl_easy_setopt(easy_, CURLOPT_URL, url.c_str());
    curl_easy_setopt(easy_, CURLOPT_HTTPGET, 1L);
    curl_easy_setopt(easy_, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy_, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(easy_, CURLOPT_HTTP_VERSION, CURL_HTTP_VERSION_1_1);
    curl_easy_setopt(easy_, CURLOPT_HTTPHEADER, headers);
    // Threads may run this; curl must not use signals for its time-outs.
    curl_easy_setopt(easy_, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy_, CURLOPT_BUFFERSIZE,
                     static_cast<long>(kHttpChunkBytes));
    curl_easy_setopt(easy_, CURLOPT_ERRORBUFFER, errors_);
    curl_easy_setopt(easy_, CURLOPT_HEADERFUNCTION, &CurlResponse::OnHeader);
    curl_easy_setopt(easy_, CURLOPT_HEADERDATA, this);
    curl_easy_setopt(easy_, CURLOPT_WRITEFUNCTION, &CurlResponse::OnBody);
    curl_easy_setopt(easy_, CURLOPT_WRITEDATA, this);
    // No CURLOPT_ACCEPT_ENCODING: no coding is offered, none is undone. No
    // cookie file: the cookie engine stays off. Proxies: curl's defaults.
    const CURLMcode added = curl_multi_add_handle(multi_, easy_);
    if (added != CURLM_OK) {
      throw HttpRequestError(RequestFailed(curl_multi_strerror(added)));
    }
    added_ = true;

    Pump([this] { return headersDone_; });
    if (!headersDone_) {
      if (result_ != CURLE_OK) ThrowBeforeHeaders();
      // Ended without a header block curl would complain about: take what
      // curl saw.
      long code = 0;
      curl_easy_getinfo(easy_, CURLINFO_RESPONSE_CODE, &code);
      status_ = static_cast<int>(code);
      headersDone_ = true;
    }
    curl_off_t length = -1;
    if (curl_easy_getinfo(easy_, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) ==
            CURLE_OK &&
        length >= 0) {
      contentLength_ = static_cast<std::int64_t>(length);
    }
  }

  int Status() const override { return status_; }
  const std::string& ReasonPhrase() const override { return reason_; }
  std::optional<std::int64_t> ContentLength() const override {
    return contentLength_;
  }

  std::size_t Read(std::uint8_t* buffer, std::size_t count) override {
    count = std::min(count, kHttpChunkBytes);
    signal_.ThrowIfCancelled(Core::kOperationCanceled);
    std::size_t filled = 0;
    while (filled < count) {
      if (Available() > 0) {
        const std::size_t n = std::min(count - filled, Available());
        std::memcpy(buffer + filled, pending_.data() + taken_, n);
        taken_ += n;
        filled += n;
        continue;
      }
      if (finished_) {
        // Bytes already in hand go out first; the failure follows with the
        // next read.
        if (result_ != CURLE_OK && filled == 0) ThrowInBody();
        break;
      }
      if (paused_) {
        paused_ = false;
        // May deliver the held data through OnBody at once.
        curl_easy_pause(easy_, CURLPAUSE_CONT);
        continue;
      }
      Pump([this] { return Available() > 0; });
    }
    return filled;
  }

 private:
  std::size_t Available() const { return pending_.size() - taken_; }

  // Drives the transfer until done() holds or the transfer has ended.
  template <typename Done>
  void Pump(Done done) {
    for (;;) {
      signal_.ThrowIfCancelled(Core::kOperationCanceled);
      if (!headersDone_ && Clock::now() >= deadline_) {
        throw HttpTimeoutError(TimeoutMessage(timeout_));
      }
      int running = 0;
      const CURLMcode performed = curl_multi_perform(multi_, &running);
      if (performed != CURLM_OK) {
        throw HttpRequestError(RequestFailed(curl_multi_strerror(performed)));
      }
      int queued = 0;
      while (CURLMsg* message = curl_multi_info_read(multi_, &queued)) {
        if (message->msg == CURLMSG_DONE && message->easy_handle == easy_) {
          finished_ = true;
          result_ = message->data.result;
        }
      }
      if (done() || finished_) return;
      curl_multi_poll(multi_, nullptr, 0, kSliceMilliseconds, nullptr);
    }
  }

  std::string Detail() const {
    return errors_[0] != '\0' ? std::string(errors_)
                              : std::string(curl_easy_strerror(result_));
  }

  [[noreturn]] void ThrowBeforeHeaders() const {
    if (result_ == CURLE_OPERATION_TIMEDOUT) {
      throw HttpTimeoutError(TimeoutMessage(timeout_));
    }
    throw HttpRequestError(RequestFailed(Detail()));
  }

  [[noreturn]] void ThrowInBody() const {
    const std::string detail = Detail();
    const std::string message =
        "Error while copying content to a stream. (" + detail + ")";
    if (result_ == CURLE_RECV_ERROR &&
        detail.find("chunked") == std::string::npos) {
      throw NetworkError(
          "Unable to read data from the transport connection. (" + detail +
          ")");
    }
    throw HttpBodyError(message);
  }

  static std::size_t OnHeader(char* data, std::size_t size, std::size_t count,
                              void* self) {
    auto& response = *static_cast<CurlResponse*>(self);
    const std::string_view line(data, size * count);
    if (response.headersDone_) return size * count;  // trailers
    if (line.starts_with("HTTP/")) {
      // "HTTP/1.1 503 Service Unavailable"
      const std::size_t space = line.find(' ');
      if (space != std::string_view::npos) {
        std::string_view rest = line.substr(space + 1);
        int code = 0;
        std::size_t i = 0;
        while (i < rest.size() && rest[i] >= '0' && rest[i] <= '9' && i < 3) {
          code = code * 10 + (rest[i] - '0');
          ++i;
        }
        response.status_ = code;
        rest = rest.substr(i);
        if (!rest.empty() && rest.front() == ' ') rest.remove_prefix(1);
        while (!rest.empty() && (rest.back() == '\r' || rest.back() == '\n')) {
          rest.remove_suffix(1);
        }
        response.reason_ = std::string(rest);
      }
    } else if (line == "\r\n" || line == "\n") {
      // The end of a header block; an interim 1xx block is followed by the
      // real one.
      if (response.status_ >= 200 || response.status_ == 101) {
        response.headersDone_ = true;
      }
    }
    return size * count;
  }

  static std::size_t OnBody(char* data, std::size_t size, std::size_t count,
                            void* self) {
    auto& response = *static_cast<CurlResponse*>(self);
    const std::size_t n = size * count;
    if (response.Available() >= kHttpChunkBytes) {
      response.paused_ = true;
      return CURL_WRITEFUNC_PAUSE;
    }
    if (response.taken_ > 0) {
      response.pending_.erase(response.pending_.begin(),
                              response.pending_.begin() +
                                  static_cast<std::ptrdiff_t>(response.taken_));
      response.taken_ = 0;
    }
    response.pending_.insert(response.pending_.end(), data, data + n);
    return n;
  }

  CURLM* multi_;
  CURL* easy_ = nullptr;
  bool added_ = false;
  const CancellationSignal& signal_;
  const Clock::time_point deadline_;
  const std::chrono::milliseconds timeout_;
  char errors_[CURL_ERROR_SIZE];

  int status_ = 0;
  std::string reason_;
  std::optional<std::int64_t> contentLength_;
  bool headersDone_ = false;
  bool finished_ = false;
  bool paused_ = false;
  CURLcode result_ = CURLE_OK;

  // Body bytes received and not yet read: at most one chunk plus one
  // delivery of curl's.
  std::vector<std::uint8_t> pending_;
  std::size_t taken_ = 0;
};

}  // namespace

struct HttpClient::State {
  CURLM* multi = nullptr;
  curl_slist* headers = nullptr;
  std::chrono::milliseconds timeout;
};

HttpClient::HttpClient(std::chrono::milliseconds requestTimeout)
    : state_(std::make_unique<State>()) {
  InitialiseCurl();
  state_->timeout = requestTimeout;
  state_->multi = curl_multi_init();
  if (state_->multi == nullptr) {
    throw HttpRequestError(RequestFailed("out of memory"));
  }
  state_->headers =
      curl_slist_append(state_->headers, "Cache-Control: no-cache");
  // curl's own "Accept: */*" goes, so both systems send the same headers.
  state_->headers = curl_slist_append(state_->headers, "Accept:");
}

HttpClient::~HttpClient() {
  curl_multi_cleanup(state_->multi);
  curl_slist_free_all(state_->headers);
}

std::unique_ptr<HttpResponse> HttpClient::Get(
    const std::string& url, const Core::CancellationSignal& signal) {
  signal.ThrowIfCancelled(Core::kOperationCanceled);
  auto response = std::make_unique<CurlResponse>(
      state_->multi, signal, Clock::now() + state_->timeout, state_->timeout);
  response->Start(url, state_->headers);
  return response;
}

}  // namespace Keza::Platform
