/*
 * Works on Windows paths as narrow strings and widens them for the system calls. PathRoot, Parent,
 * Join and TrimTrailingSeparator look at the text alone; PathRoot marks the part that Parent and
 * TrimTrailingSeparator leave whole, and CreateDirectories climbs with Parent. The existence
 * checks answer false on failure, QueryAttributes returns the error code, and the other functions
 * that call the system throw.
 */
#include "platform/fs.h"

#include <windows.h>

#include <vector>

#include "core/text.h"
#include "platform/os_error.h"
#include "platform/win32/wide.h"

namespace Keza::Platform {

using Win32::FromWide;
using Win32::ToWide;
using Win32::Win32Path;

const char kSeparator = '\\';
bool IsSeparator(char c) { return c == '\\' || c == '/'; }

bool PathStartsWith(std::string_view path, std::string_view prefix) {
  return Core::StartsWithIgnoreCase(path, prefix);
}

std::string FullPath(const std::string& path) {
  const std::wstring wide = ToWide(path);
  std::vector<wchar_t> buffer(MAX_PATH);
  for (;;) {
    const DWORD n =
        ::GetFullPathNameW(wide.c_str(), static_cast<DWORD>(buffer.size()),
                           buffer.data(), nullptr);
    if (n == 0) Win32::ThrowLastError(path);
    // On success n excludes the terminator; when the buffer is too small it is the size needed,
    // terminator included. A 300-character result first gives 301, then fits. The loop covers a
    // result that grows between calls, as when the current directory changes.
    if (n < buffer.size()) return FromWide(std::wstring_view(buffer.data(), n));
    buffer.resize(n + 1);
  }
}

// "C:\a" gives "C:\", "C:a" gives "C:", "\\server\share\x" gives "\\server\share" without a
// trailing separator, "\a" gives "\" and a relative "a\b" gives an empty root.
std::string PathRoot(const std::string& fullPath) {
  const std::string& p = fullPath;
  if (p.size() >= 2 && p[1] == ':') {
    return p.size() >= 3 && IsSeparator(p[2]) ? p.substr(0, 3) : p.substr(0, 2);
  }
  if (p.size() >= 2 && IsSeparator(p[0]) && IsSeparator(p[1])) {
    // \\server\share
    std::size_t server = p.find_first_of("\\/", 2);
    if (server == std::string::npos) return p;
    std::size_t share = p.find_first_of("\\/", server + 1);
    return share == std::string::npos ? p : p.substr(0, share);
  }
  if (!p.empty() && IsSeparator(p[0])) return p.substr(0, 1);
  return "";
}

// Drops trailing separators, then the last name, then the separators before it: "C:\a\b\" becomes
// "C:\a". A bare root or an empty path has no parent.
std::optional<std::string> Parent(const std::string& path) {
  const std::string root = PathRoot(path);
  if (path.empty() || path.size() <= root.size()) return std::nullopt;
  std::size_t end = path.size();
  while (end > root.size() && IsSeparator(path[end - 1])) --end;
  while (end > root.size() && !IsSeparator(path[end - 1])) --end;
  // Nothing but the root is left: "C:\a" yields "C:\", while a lone relative "a" yields no parent.
  if (end <= root.size())
    return root.empty() ? std::nullopt : std::optional(root);
  while (end > root.size() && IsSeparator(path[end - 1])) --end;
  return path.substr(0, end);
}

std::string Join(const std::string& left, const std::string& right) {
  // A right side that starts with a separator or a drive replaces the left one entirely, even a
  // drive-relative "C:x".
  if (!right.empty() &&
      (IsSeparator(right[0]) || (right.size() >= 2 && right[1] == ':')))
    return right;
  if (left.empty()) return right;
  if (right.empty()) return left;
  if (IsSeparator(left.back())) return left + right;
  return left + "\\" + right;
}

std::string TrimTrailingSeparator(const std::string& path) {
  // Removes one separator at most, and none from a root: "C:\" without its separator would mean
  // the current directory on that drive.
  if (path.size() > 1 && IsSeparator(path.back()) && PathRoot(path) != path)
    return path.substr(0, path.size() - 1);
  return path;
}

// Returns 0 with attributes set, or a Win32 error code with attributes left as they were.
std::uint32_t QueryAttributes(const std::string& path,
                              std::uint32_t& attributes) {
  const std::wstring wide = Win32Path(path);
  WIN32_FILE_ATTRIBUTE_DATA data{};
  if (::GetFileAttributesExW(wide.c_str(), GetFileExInfoStandard, &data)) {
    attributes = data.dwFileAttributes;
    return 0;
  }
  const DWORD error = ::GetLastError();
  if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ||
      error == ERROR_INVALID_NAME || error == ERROR_BAD_NETPATH)
    return error;
  // Refused for another reason (access denied, sharing violation, pending
  // deletion): a directory search for that one name still knows the entry.
  WIN32_FIND_DATAW find{};
  const HANDLE handle = ::FindFirstFileExW(wide.c_str(), FindExInfoBasic, &find,
                                           FindExSearchNameMatch, nullptr, 0);
  // The first call's error is returned, not the search's, because it tells why the entry itself
  // was refused.
  if (handle == INVALID_HANDLE_VALUE) return error;
  ::FindClose(handle);
  attributes = find.dwFileAttributes;
  return 0;
}

bool DirectoryExists(const std::string& path) {
  if (path.empty()) return false;
  const DWORD attributes = ::GetFileAttributesW(Win32Path(path).c_str());
  // INVALID_FILE_ATTRIBUTES has all bits set, so the directory test alone would take a failed
  // query for a directory.
  return attributes != INVALID_FILE_ATTRIBUTES &&
         (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

bool FileExists(const std::string& path) {
  if (path.empty() || IsSeparator(path.back())) return false;
  const DWORD attributes = ::GetFileAttributesW(Win32Path(path).c_str());
  return attributes != INVALID_FILE_ATTRIBUTES &&
         (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

std::int64_t FileSize(const std::string& path) {
  WIN32_FILE_ATTRIBUTE_DATA data{};
  if (!::GetFileAttributesExW(Win32Path(path).c_str(), GetFileExInfoStandard,
                              &data))
    Win32::ThrowLastError(path);
  // A directory is reported as error 2, ERROR_FILE_NOT_FOUND.
  if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) ThrowOsError(2, path);
  // The high half is widened before the shift, as shifting a 32-bit value by 32 is undefined. High
  // 1 and low 5 give 4294967301.
  return (static_cast<std::int64_t>(data.nFileSizeHigh) << 32) |
         data.nFileSizeLow;
}

void CreateDirectories(const std::string& path) {
  if (DirectoryExists(path)) return;
  const auto parent = Parent(path);
  // Missing ancestors are created from the top down; the recursion stops at the first one that
  // exists or at a path without a parent.
  if (parent && *parent != path && !DirectoryExists(*parent))
    CreateDirectories(*parent);
  if (!::CreateDirectoryW(Win32Path(path).c_str(), nullptr)) {
    const DWORD error = ::GetLastError();
    // Someone else may create the directory after the check above, which is fine. A file of the
    // same name still throws.
    if (error == ERROR_ALREADY_EXISTS && DirectoryExists(path)) return;
    ThrowOsError(error, path);
  }
}

void RemoveFile(const std::string& path) {
  if (!::DeleteFileW(Win32Path(path).c_str())) {
    const DWORD error = ::GetLastError();
    // A file that is already gone counts as removed, but a missing parent directory is a different
    // error and throws.
    if (error != ERROR_FILE_NOT_FOUND) ThrowOsError(error, path);
  }
}

std::string TemporaryDirectory() {
  // GetTempPath2W where the system has it (not under Wine), else GetTempPathW.
  using GetTempPath2Function = DWORD(WINAPI*)(DWORD, LPWSTR);
  static const auto getTempPath2 = reinterpret_cast<GetTempPath2Function>(
      reinterpret_cast<void*>(::GetProcAddress(
          ::GetModuleHandleW(L"kernel32.dll"), "GetTempPath2W")));
  wchar_t buffer[MAX_PATH + 2];
  const DWORD n = getTempPath2 != nullptr
                      ? getTempPath2(MAX_PATH + 2, buffer)
                      : ::GetTempPathW(MAX_PATH + 2, buffer);
  // A successful n excludes the terminator, so it is at most MAX_PATH + 1; a larger one is the
  // size the buffer would have needed.
  if (n == 0 || n > MAX_PATH + 1) Win32::ThrowLastError("temporary directory");
  return FromWide(std::wstring_view(buffer, n));
}

std::string ExecutablePath() {
  std::vector<wchar_t> buffer(MAX_PATH);
  for (;;) {
    const DWORD n = ::GetModuleFileNameW(nullptr, buffer.data(),
                                         static_cast<DWORD>(buffer.size()));
    if (n == 0) Win32::ThrowLastError("executable");
    // GetModuleFileNameW cuts a long path off and returns the buffer size without telling the
    // length needed, so the buffer doubles until n stays below it.
    if (n < buffer.size()) return FromWide(std::wstring_view(buffer.data(), n));
    buffer.resize(buffer.size() * 2);
  }
}

}  // namespace Keza::Platform
