/*
 * Wraps a Win32 file handle as a File and offers four ways to open one. The openers differ just in
 * the access, sharing, disposition and flags they hand to Open, which throws on failure, so a
 * WindowsFile starts with a valid handle and closes it in its destructor. Read, Write and Seek
 * share the handle's single file pointer, and failures are thrown with the path attached.
 */
#include "platform/file.h"

#include <windows.h>

#include "platform/os_error.h"
#include "platform/win32/wide.h"

namespace Keza::Platform {
namespace {

class WindowsFile final : public File {
 public:
  WindowsFile(HANDLE handle, std::string path)
      : handle_(handle), path_(std::move(path)) {}
  ~WindowsFile() override { ::CloseHandle(handle_); }

  const std::string& Path() const override { return path_; }

  std::size_t Read(std::uint8_t* buffer, std::size_t count) override {
    // ReadFile takes a 32-bit count, so one call asks for at most 0x10000000 bytes. A short result
    // is therefore not the end of the file.
    const DWORD ask =
        count > 0x10000000u ? 0x10000000u : static_cast<DWORD>(count);
    DWORD read = 0;
    if (!::ReadFile(handle_, buffer, ask, &read, nullptr)) {
      const DWORD error = ::GetLastError();
      // A pipe whose writing end has closed counts as end of data, like end of file.
      if (error == ERROR_HANDLE_EOF || error == ERROR_BROKEN_PIPE) return 0;
      ThrowOsError(error, path_);
    }
    return read;
  }

  void Write(const std::uint8_t* data, std::size_t count) override {
    // A count of 0x18000000 goes out as 0x10000000 and then 0x08000000 bytes. A failure partway
    // leaves the earlier chunks written.
    while (count > 0) {
      const DWORD chunk =
          count > 0x10000000u ? 0x10000000u : static_cast<DWORD>(count);
      DWORD written = 0;
      if (!::WriteFile(handle_, data, chunk, &written, nullptr))
        Win32::ThrowLastError(path_);
      data += written;
      count -= written;
    }
  }

  std::int64_t Position() const override {
    LARGE_INTEGER zero{}, at{};
    if (!::SetFilePointerEx(handle_, zero, &at, FILE_CURRENT))
      Win32::ThrowLastError(path_);
    return at.QuadPart;
  }

  void Seek(std::int64_t position) override {
    LARGE_INTEGER to{};
    to.QuadPart = position;
    if (!::SetFilePointerEx(handle_, to, nullptr, FILE_BEGIN))
      Win32::ThrowLastError(path_);
  }

  std::int64_t Length() const override {
    LARGE_INTEGER size{};
    if (!::GetFileSizeEx(handle_, &size)) Win32::ThrowLastError(path_);
    return size.QuadPart;
  }

  void SetLength(std::int64_t length) override {
    // SetEndOfFile cuts or extends at the file pointer, so the pointer has to move first. From
    // position 100, a cut to 40 ends at 40, while growth to 200 returns to 100.
    const std::int64_t position = Position();
    Seek(length);
    if (!::SetEndOfFile(handle_)) Win32::ThrowLastError(path_);
    Seek(position < length ? position : length);
  }

  void Flush() override {
    if (!::FlushFileBuffers(handle_)) Win32::ThrowLastError(path_);
  }

 private:
  HANDLE handle_;
  std::string path_;
};

std::unique_ptr<File> Open(const std::string& path, DWORD access, DWORD share,
                           DWORD disposition, DWORD flags) {
  const HANDLE handle =
      ::CreateFileW(Win32::Win32Path(path).c_str(), access, share, nullptr,
                    disposition, flags, nullptr);
  if (handle == INVALID_HANDLE_VALUE) Win32::ThrowLastError(path);
  return std::make_unique<WindowsFile>(handle, path);
}

}  // namespace

std::unique_ptr<File> OpenForReading(const std::string& path) {
  return Open(path, GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING,
              FILE_ATTRIBUTE_NORMAL);
}

std::unique_ptr<File> CreateNewExclusive(const std::string& path) {
  return Open(path, GENERIC_READ | GENERIC_WRITE, 0, CREATE_NEW,
              FILE_ATTRIBUTE_NORMAL);
}

std::unique_ptr<File> OpenOrCreateExclusive(const std::string& path) {
  // OPEN_ALWAYS keeps the content of an existing file.
  return Open(path, GENERIC_READ | GENERIC_WRITE, 0, OPEN_ALWAYS,
              FILE_ATTRIBUTE_NORMAL);
}

std::unique_ptr<File> CreateDeleteOnClose(const std::string& path) {
  return Open(path, GENERIC_READ | GENERIC_WRITE | DELETE, 0, CREATE_NEW,
              FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE);
}

}  // namespace Keza::Platform
