// The HTTP transport over WinHTTP in synchronous mode. WinHTTP's own time-outs
// are all switched off: the blocking calls of a request run on a worker
// thread while the caller waits in short slices, keeping the header deadline
// and watching its signal (see Transfer).
//
// How WinHTTP's failures land in the kinds of http.h:
// - the header deadline, or ERROR_WINHTTP_TIMEOUT before the headers
//   -> HttpTimeoutError;
// - any other failure of WinHttpConnect / SendRequest / ReceiveResponse
//   (ERROR_WINHTTP_CANNOT_CONNECT, ERROR_WINHTTP_CONNECTION_ERROR,
//   ERROR_WINHTTP_INVALID_SERVER_RESPONSE, ...) -> HttpRequestError without
//   a status;
// - while the body is read: the body ending before the declared length
//   (WinHttpReadData reports a plain end) and
//   ERROR_WINHTTP_INVALID_SERVER_RESPONSE (malformed chunked framing, or the
//   connection closed inside a chunk) -> HttpBodyError;
// - while the body is read: ERROR_WINHTTP_CONNECTION_ERROR (the socket
//   reported a reset; Wine passes WSAECONNRESET or WSAECONNABORTED through
//   instead) -> NetworkError; anything else -> HttpBodyError;
// Wine's WinHTTP ends a chunked body quietly where the connection closes
// before the final chunk or the framing is malformed: the body then simply
// ends short, and the caller's size checks judge it.
// - the caller's signal -> CancellationError.
#include <windows.h>
// windows.h first: winhttp.h needs its types.
#include <winhttp.h>

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "core/errors.h"
#include "platform/http.h"
#include "platform/win32/wide.h"

namespace Keza::Platform {
namespace {

using Core::CancellationError;
using Core::CancellationSignal;
using Core::HttpBodyError;
using Core::HttpRequestError;
using Core::HttpTimeoutError;
using Core::NetworkError;
using Clock = std::chrono::steady_clock;

constexpr auto kWatchSlice = std::chrono::milliseconds(20);
// Wine hands the socket's own errors through (WSAECONNRESET and
// WSAECONNABORTED) where Windows reports ERROR_WINHTTP_CONNECTION_ERROR.
constexpr DWORD kWsaConnectionAborted = 10053;
constexpr DWORD kWsaConnectionReset = 10054;

std::wstring Widen(const std::string& text) {
  if (text.empty()) return {};
  const int n = ::MultiByteToWideChar(
      CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring out(static_cast<std::size_t>(n), L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                        out.data(), n);
  return out;
}

std::string Narrow(const wchar_t* text, std::size_t length) {
  if (length == 0) return {};
  const int n = ::WideCharToMultiByte(
      CP_UTF8, 0, text, static_cast<int>(length), nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(n), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(length), out.data(),
                        n, nullptr, nullptr);
  return out;
}

// "WinHTTP error 12029: A connection with the server could not be
// established" where the system has the text.
std::string Describe(DWORD error) {
  std::string out = "WinHTTP error " + std::to_string(error);
  std::string text =
      Win32::MessageText(error, ::GetModuleHandleW(L"winhttp.dll"));
  while (!text.empty() && text.back() == '.') text.pop_back();
  if (!text.empty()) out += ": " + text;
  return out;
}

std::string RequestFailed(DWORD error) {
  return "An error occurred while sending the request. (" + Describe(error) +
         ")";
}

std::string TimeoutMessage(std::chrono::milliseconds timeout) {
  const auto ms = timeout.count();
  return "The request was canceled due to the configured time-out of " +
         (ms % 1000 == 0 ? std::to_string(ms / 1000) + " seconds"
                         : std::to_string(ms) + " milliseconds") +
         " elapsing.";
}

// The session handle, shared by the client and by every worker that may
// still be blocked in a call after its caller gave up.
struct Session {
  HINTERNET handle = nullptr;
  ~Session() {
    if (handle != nullptr) ::WinHttpCloseHandle(handle);
  }
};

// How long a client's destructor waits for its workers to end. A released
// worker ends at once, and on Windows so does one whose call was ended by
// closing its request; only a call that Wine keeps blocked runs longer.
constexpr auto kWorkerEndWait = std::chrono::seconds(2);

// The worker threads of one client. They are joined, not left to end on
// their own: a thread still ending while the process exits can be killed
// holding a loader lock, and exit() then hangs (seen under Wine, and
// documented for ExitProcess on Windows).
class Workers {
 public:
  // Runs work on a new thread of this set. The thread holds the set, so a
  // worker that outlives its client still has somewhere to report to.
  static void Start(const std::shared_ptr<Workers>& workers,
                    std::function<void()> work) {
    std::lock_guard lock(workers->mutex_);
    workers->ReapEnded();
    Worker& worker = workers->running_.emplace_back();
    try {
      worker.thread = std::thread([workers, &worker, work = std::move(work)] {
        work();
        {
          std::lock_guard lock(workers->mutex_);
          worker.ended = true;
        }
        workers->changed_.notify_all();
      });
    } catch (...) {
      workers->running_.pop_back();
      throw;
    }
  }

  // Joins every worker that ends before the deadline and detaches the rest,
  // which are blocked in a call that Wine does not end on close. A detached
  // worker keeps its entry: it still reports its end there.
  void JoinAll(std::chrono::steady_clock::time_point deadline) {
    std::unique_lock lock(mutex_);
    for (auto it = running_.begin(); it != running_.end();) {
      Worker& worker = *it;
      if (changed_.wait_until(lock, deadline, [&] { return worker.ended; })) {
        worker.thread.join();
        it = running_.erase(it);
      } else {
        worker.thread.detach();
        ++it;
      }
    }
  }

 private:
  struct Worker {
    std::thread thread;
    bool ended = false;
  };

  // A client makes a request per retry and pass: join the finished ones as
  // it goes. Called with the lock held.
  void ReapEnded() {
    for (auto it = running_.begin(); it != running_.end();) {
      if (it->ended && it->thread.joinable()) {
        it->thread.join();
        it = running_.erase(it);
      } else {
        ++it;
      }
    }
  }

  std::mutex mutex_;
  std::condition_variable changed_;
  std::list<Worker> running_;
};

// One request's blocking WinHTTP calls run on a worker thread, and the
// caller waits for each in short slices, looking at its signal and the
// header deadline. On either it closes the request handle, which ends the
// call on Windows, and leaves at once: Wine does not end a blocked call on
// close, so the worker finishes in its own time and cleans up after itself.
class Transfer {
 public:
  enum class Reason { None, Cancelled, TimedOut };

  struct Result {
    bool ok = false;
    DWORD error = 0;
    DWORD read = 0;
  };

  Transfer(std::shared_ptr<Session> session, HINTERNET connection,
           HINTERNET request)
      : session_(std::move(session)),
        connection_(connection),
        request_(request),
        buffer_(kHttpChunkBytes) {}

  // The last of the caller and the worker to let go closes the handles.
  ~Transfer() {
    if (!requestClosed_) ::WinHttpCloseHandle(request_);
    ::WinHttpCloseHandle(connection_);
  }
  Transfer(const Transfer&) = delete;
  Transfer& operator=(const Transfer&) = delete;

  // The worker lets go of the transfer before it reports its end, so the
  // handles are closed by then.
  static void StartWorker(const std::shared_ptr<Workers>& workers,
                          std::shared_ptr<Transfer> transfer) {
    Workers::Start(workers, [transfer = std::move(transfer)]() mutable {
      transfer->Work();
      transfer.reset();
    });
  }

  // Runs one call on the worker: the request (want == 0) or one read of up
  // to want bytes into Buffer(). Throws when the caller gave up meanwhile.
  Result Run(DWORD want, const CancellationSignal& signal,
             const Clock::time_point* deadline, Reason& gaveUp) {
    std::unique_lock lock(mutex_);
    want_ = want;
    pending_ = true;
    finished_ = false;
    changed_.notify_all();
    while (!finished_) {
      if (signal.IsCancelled()) {
        gaveUp = Abandon(lock, Reason::Cancelled);
        return {};
      }
      if (deadline != nullptr && Clock::now() >= *deadline) {
        gaveUp = Abandon(lock, Reason::TimedOut);
        return {};
      }
      changed_.wait_for(lock, kWatchSlice);
    }
    return result_;
  }

  const std::uint8_t* Buffer() const { return buffer_.data(); }
  HINTERNET Request() const { return request_; }

  // The caller is done; the worker ends after its current call.
  void Release() {
    std::lock_guard lock(mutex_);
    quit_ = true;
    changed_.notify_all();
  }

 private:
  // Closes the request outside the lock, so that a worker returning from
  // the ended call is not held up.
  Reason Abandon(std::unique_lock<std::mutex>& lock, Reason reason) {
    const bool close = !requestClosed_;
    requestClosed_ = true;
    lock.unlock();
    if (close) ::WinHttpCloseHandle(request_);
    return reason;
  }

  void Work() {
    std::unique_lock lock(mutex_);
    for (;;) {
      changed_.wait(lock, [this] { return pending_ || quit_; });
      if (!pending_) break;
      pending_ = false;
      const DWORD want = want_;
      const bool closed = requestClosed_;
      lock.unlock();
      Result result;
      if (closed) {
        result.error = ERROR_WINHTTP_OPERATION_CANCELLED;
      } else if (want == 0) {
        result.ok = ::WinHttpSendRequest(request_, L"Cache-Control: no-cache",
                                         static_cast<DWORD>(-1),
                                         WINHTTP_NO_REQUEST_DATA, 0, 0, 0) &&
                    ::WinHttpReceiveResponse(request_, nullptr);
      } else {
        result.ok =
            ::WinHttpReadData(request_, buffer_.data(), want, &result.read);
      }
      if (!result.ok) result.error = ::GetLastError();
      lock.lock();
      result_ = result;
      finished_ = true;
      changed_.notify_all();
    }
  }

  const std::shared_ptr<Session> session_;
  const HINTERNET connection_;
  const HINTERNET request_;
  std::vector<std::uint8_t> buffer_;

  std::mutex mutex_;
  std::condition_variable changed_;
  bool pending_ = false;
  bool finished_ = false;
  bool quit_ = false;
  bool requestClosed_ = false;
  DWORD want_ = 0;
  Result result_;
};

class WinHttpResponse final : public HttpResponse {
 public:
  WinHttpResponse(std::shared_ptr<Transfer> transfer,
                  const CancellationSignal& signal, Clock::time_point deadline,
                  std::chrono::milliseconds timeout)
      : transfer_(std::move(transfer)),
        signal_(signal),
        deadline_(deadline),
        timeout_(timeout) {}

  ~WinHttpResponse() override { transfer_->Release(); }

  void Start() {
    Transfer::Reason gaveUp = Transfer::Reason::None;
    const auto result = transfer_->Run(0, signal_, &deadline_, gaveUp);
    switch (gaveUp) {
      case Transfer::Reason::Cancelled:
        throw CancellationError(Core::kOperationCanceled);
      case Transfer::Reason::TimedOut:
        throw HttpTimeoutError(TimeoutMessage(timeout_));
      case Transfer::Reason::None:
        break;
    }
    if (!result.ok) {
      if (result.error == ERROR_WINHTTP_TIMEOUT) {
        throw HttpTimeoutError(TimeoutMessage(timeout_));
      }
      throw HttpRequestError(RequestFailed(result.error));
    }

    const HINTERNET request = transfer_->Request();
    DWORD status = 0;
    DWORD size = sizeof status;
    if (!::WinHttpQueryHeaders(
            request, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
            WINHTTP_HEADER_NAME_BY_INDEX, &status, &size,
            WINHTTP_NO_HEADER_INDEX)) {
      throw HttpRequestError(RequestFailed(::GetLastError()));
    }
    status_ = static_cast<int>(status);
    if (auto text = Header(WINHTTP_QUERY_STATUS_TEXT)) reason_ = *text;
    // A chunked body's Content-Length means nothing.
    const auto coding = Header(WINHTTP_QUERY_TRANSFER_ENCODING);
    const bool chunked = coding && coding->find("chunked") != std::string::npos;
    if (auto length = Header(WINHTTP_QUERY_CONTENT_LENGTH);
        length && !chunked) {
      std::int64_t value = 0;
      bool valid = !length->empty();
      for (const char c : *length) {
        if (c < '0' || c > '9' || value > (INT64_MAX - 9) / 10) {
          valid = false;
          break;
        }
        value = value * 10 + (c - '0');
      }
      if (valid) contentLength_ = value;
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
    if (failed_) throw CancellationError(Core::kOperationCanceled);
    std::size_t filled = 0;
    while (filled < count && !ended_) {
      Transfer::Reason gaveUp = Transfer::Reason::None;
      const auto result = transfer_->Run(static_cast<DWORD>(count - filled),
                                         signal_, nullptr, gaveUp);
      if (gaveUp != Transfer::Reason::None) {
        failed_ = true;
        throw CancellationError(Core::kOperationCanceled);
      }
      if (!result.ok) {
        // Bytes already in hand go out first; the failure comes again with
        // the next read.
        if (filled > 0) break;
        ThrowInBody(result.error);
      }
      if (result.read == 0) {
        if (contentLength_ && received_ < *contentLength_) {
          if (filled > 0) break;
          throw HttpBodyError("The response ended prematurely, with at least " +
                              std::to_string(*contentLength_ - received_) +
                              " additional bytes expected.");
        }
        ended_ = true;
        break;
      }
      std::memcpy(buffer + filled, transfer_->Buffer(), result.read);
      filled += result.read;
      received_ += result.read;
    }
    return filled;
  }

 private:
  // Header queries do not block: the caller runs them between calls.
  std::optional<std::string> Header(DWORD query) {
    const HINTERNET request = transfer_->Request();
    DWORD size = 0;
    ::WinHttpQueryHeaders(request, query, WINHTTP_HEADER_NAME_BY_INDEX,
                          WINHTTP_NO_OUTPUT_BUFFER, &size,
                          WINHTTP_NO_HEADER_INDEX);
    if (::GetLastError() != ERROR_INSUFFICIENT_BUFFER || size == 0) {
      return std::nullopt;
    }
    std::vector<wchar_t> text(size / sizeof(wchar_t) + 1, L'\0');
    if (!::WinHttpQueryHeaders(request, query, WINHTTP_HEADER_NAME_BY_INDEX,
                               text.data(), &size, WINHTTP_NO_HEADER_INDEX)) {
      return std::nullopt;
    }
    return Narrow(text.data(), size / sizeof(wchar_t));
  }

  [[noreturn]] static void ThrowInBody(DWORD error) {
    if (error == ERROR_WINHTTP_CONNECTION_ERROR ||
        error == kWsaConnectionReset || error == kWsaConnectionAborted) {
      throw NetworkError(
          "Unable to read data from the transport connection. (" +
          Describe(error) + ")");
    }
    throw HttpBodyError("Error while copying content to a stream. (" +
                        Describe(error) + ")");
  }

  const std::shared_ptr<Transfer> transfer_;
  const CancellationSignal& signal_;
  const Clock::time_point deadline_;
  const std::chrono::milliseconds timeout_;

  int status_ = 0;
  std::string reason_;
  std::optional<std::int64_t> contentLength_;
  std::int64_t received_ = 0;
  bool ended_ = false;
  bool failed_ = false;
};

}  // namespace

struct HttpClient::State {
  std::shared_ptr<Session> session = std::make_shared<Session>();
  std::shared_ptr<Workers> workers = std::make_shared<Workers>();
  std::chrono::milliseconds timeout;
};

HttpClient::HttpClient(std::chrono::milliseconds requestTimeout)
    : state_(std::make_unique<State>()) {
  state_->timeout = requestTimeout;
  // No user agent, as the other transport sends none. The automatic proxy
  // configuration exists from Windows 8.1 on; before, the default one.
  HINTERNET& session = state_->session->handle;
  session = ::WinHttpOpen(nullptr, WINHTTP_ACCESS_TYPE_AUTOMATIC_PROXY,
                          WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0);
  if (session == nullptr) {
    session = ::WinHttpOpen(nullptr, WINHTTP_ACCESS_TYPE_DEFAULT_PROXY,
                            WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0);
  }
  if (session == nullptr) {
    throw HttpRequestError(RequestFailed(::GetLastError()));
  }
  // The caller keeps the header deadline; the body has no time limit.
  ::WinHttpSetTimeouts(session, 0, 0, 0, 0);
  DWORD policy = WINHTTP_OPTION_REDIRECT_POLICY_NEVER;
  ::WinHttpSetOption(session, WINHTTP_OPTION_REDIRECT_POLICY, &policy,
                     sizeof policy);
}

// Every response is released by now, so each worker is ending or blocked in
// a call that was abandoned. Those still blocked keep the session open until
// they end.
HttpClient::~HttpClient() {
  state_->workers->JoinAll(Clock::now() + kWorkerEndWait);
}

std::unique_ptr<HttpResponse> HttpClient::Get(
    const std::string& url, const Core::CancellationSignal& signal) {
  signal.ThrowIfCancelled(Core::kOperationCanceled);
  const auto deadline = Clock::now() + state_->timeout;

  std::wstring wide = Widen(url);
  URL_COMPONENTS parts{};
  parts.dwStructSize = sizeof parts;
  parts.dwSchemeLength = static_cast<DWORD>(-1);
  parts.dwHostNameLength = static_cast<DWORD>(-1);
  parts.dwUrlPathLength = static_cast<DWORD>(-1);
  parts.dwExtraInfoLength = static_cast<DWORD>(-1);
  if (!::WinHttpCrackUrl(wide.c_str(), 0, 0, &parts)) {
    throw HttpRequestError(RequestFailed(::GetLastError()));
  }
  const std::wstring host(parts.lpszHostName, parts.dwHostNameLength);
  std::wstring target(parts.lpszUrlPath, parts.dwUrlPathLength);
  // The query goes with the path; a fragment never leaves the client.
  std::wstring extra(parts.lpszExtraInfo, parts.dwExtraInfoLength);
  extra = extra.substr(0, extra.find(L'#'));
  target += extra;
  if (target.empty()) target = L"/";

  HINTERNET connection =
      ::WinHttpConnect(state_->session->handle, host.c_str(), parts.nPort, 0);
  if (connection == nullptr) {
    throw HttpRequestError(RequestFailed(::GetLastError()));
  }
  HINTERNET request = ::WinHttpOpenRequest(
      connection, L"GET", target.c_str(), nullptr, WINHTTP_NO_REFERER,
      WINHTTP_DEFAULT_ACCEPT_TYPES,
      parts.nScheme == INTERNET_SCHEME_HTTPS ? WINHTTP_FLAG_SECURE : 0);
  if (request == nullptr) {
    const DWORD error = ::GetLastError();
    ::WinHttpCloseHandle(connection);
    throw HttpRequestError(RequestFailed(error));
  }
  DWORD disabled = WINHTTP_DISABLE_COOKIES | WINHTTP_DISABLE_REDIRECTS;
  ::WinHttpSetOption(request, WINHTTP_OPTION_DISABLE_FEATURE, &disabled,
                     sizeof disabled);

  std::shared_ptr<Transfer> transfer;
  try {
    transfer = std::make_shared<Transfer>(state_->session, connection, request);
  } catch (...) {
    ::WinHttpCloseHandle(request);
    ::WinHttpCloseHandle(connection);
    throw;
  }
  Transfer::StartWorker(state_->workers, transfer);
  auto response = std::make_unique<WinHttpResponse>(transfer, signal, deadline,
                                                    state_->timeout);
  response->Start();
  return response;
}

}  // namespace Keza::Platform
