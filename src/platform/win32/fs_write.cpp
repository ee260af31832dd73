// The replace and move of the staged writes: ReplaceFileW, which keeps the
// target's name, creation time and security, and a move that never
// overwrites.
#include <windows.h>

#include "platform/fs.h"
#include "platform/os_error.h"
#include "platform/win32/wide.h"

namespace Keza::Platform {
namespace {

// Full paths always: ReplaceFileW fails on bare relative names (seen under
// Wine with error 267), and long ones need the extended-length form.
std::wstring ApiPath(const std::string& path) {
  return Win32::Win32Path(FullPath(path));
}

}  // namespace

void ReplaceExistingFile(const std::string& target,
                         const std::string& replacement) {
  if (!::ReplaceFileW(ApiPath(target).c_str(), ApiPath(replacement).c_str(),
                      nullptr, 0, nullptr, nullptr)) {
    const DWORD error = ::GetLastError();
    // Name the one of the two that is missing.
    if (error == ERROR_FILE_NOT_FOUND && FileExists(target))
      ThrowOsError(error, replacement);
    ThrowOsError(error, target);
  }
}

void MoveFileNoReplace(const std::string& source, const std::string& target) {
  if (!FileExists(source)) ThrowOsError(ERROR_FILE_NOT_FOUND, source);
  if (!::MoveFileExW(ApiPath(source).c_str(), ApiPath(target).c_str(),
                     MOVEFILE_COPY_ALLOWED)) {
    const DWORD error = ::GetLastError();
    ThrowOsError(error, error == ERROR_FILE_NOT_FOUND ? source : target);
  }
}

}  // namespace Keza::Platform
