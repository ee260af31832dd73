// Error kinds of the system. Every failure is an exception derived from
// Keza::Core::Error and carries a UTF-8 message that reaches the console as is.
#pragma once

#include <cstdint>
#include <exception>
#include <optional>
#include <string>

namespace Keza::Core {

class Error : public std::exception {
 public:
  explicit Error(std::string message) : message_(std::move(message)) {}
  const char* what() const noexcept override { return message_.c_str(); }
  const std::string& Message() const noexcept { return message_; }

 private:
  std::string message_;
};

// A manifest, package or file that fails one of the system's checks.
class InvalidDataError : public Error {
 public:
  using Error::Error;
};

// Generic code of the I/O errors that the system raises itself (COR_E_IO):
// its low 16 bits are neither a sharing (32) nor a lock (33) violation.
inline constexpr std::uint32_t kGenericIoCode = 0x80131620u;

constexpr std::uint32_t HResultFromWin32(std::uint32_t error) {
  return error == 0 ? 0u : ((error & 0xFFFFu) | 0x80070000u);
}

// Windows error numbers that the core tells apart.
inline constexpr std::uint32_t kErrorFileNotFound = 2;
inline constexpr std::uint32_t kErrorPathNotFound = 3;
inline constexpr std::uint32_t kErrorAccessDenied = 5;
inline constexpr std::uint32_t kErrorSharingViolation = 32;
inline constexpr std::uint32_t kErrorLockViolation = 33;

// An environment failure. Operating-system failures carry
// HResultFromWin32(windows error); the system's own carry kGenericIoCode.
class IoError : public Error {
 public:
  explicit IoError(std::string message, std::uint32_t code = kGenericIoCode)
      : Error(std::move(message)), code_(code) {}
  std::uint32_t Code() const noexcept { return code_; }
  // The Windows error in the low 16 bits (meaningful for OS failures only).
  std::uint32_t Win32Error() const noexcept { return code_ & 0xFFFFu; }

 private:
  std::uint32_t code_;
};

// The flow's deadline fired. Never absorbed, never retried.
class CancellationError : public Error {
 public:
  using Error::Error;
};
inline constexpr char kOperationCanceled[] = "The operation was canceled.";
inline constexpr char kTaskCanceled[] = "A task was canceled.";

// The platform's own kinds, each separate because a rule tells it apart.
class AccessDeniedError : public Error {  // deliberately not an IoError
 public:
  using Error::Error;
};
class ArgumentError : public Error {  // missing argument, duplicate key
 public:
  using Error::Error;
};
class MissingKeyError : public Error {
 public:
  using Error::Error;
};
class Base64FormatError : public Error {
 public:
  using Error::Error;
};
class KeyImportError : public Error {
 public:
  using Error::Error;
};
class JsonReadError : public Error {
 public:
  using Error::Error;
};

// An HTTP request failed; a status error carries its code, a request that
// got no status (refused, reset or closed before the headers) carries none.
class HttpRequestError : public Error {
 public:
  explicit HttpRequestError(std::string message,
                            std::optional<int> status = std::nullopt)
      : Error(std::move(message)), status_(status) {}
  std::optional<int> Status() const noexcept { return status_; }

 private:
  std::optional<int> status_;
};

// The status line and headers did not arrive within the request time-out.
class HttpTimeoutError : public Error {
 public:
  using Error::Error;
};

// The HTTP layer failed while the body was read: closed before the declared
// length or the final chunk, or malformed chunked framing.
class HttpBodyError : public IoError {
 public:
  explicit HttpBodyError(std::string message) : IoError(std::move(message)) {}
};

// A failure reported below the HTTP layer while the body was read, such as a
// connection reset. Not worth a retry.
class NetworkError : public IoError {
 public:
  explicit NetworkError(std::string message) : IoError(std::move(message)) {}
};

}  // namespace Keza::Core
