// The replace and move of the staged writes: ReplaceFileW, which keeps the
// target's name, creation time and security, and a move that never
// overwrites.
#include <windows.h>

#include "platform/fs.h"
#include "platform/os_error.h"
#include "platform/win32/replace.h"
#include "platform/win32/wide.h"

namespace Keza::Platform {
namespace {

// Full paths always: ReplaceFileW fails on bare relative names (seen under
// Wine with error 267), and long ones need the extended-length form.
std::wstring ApiPath(const std::string& path) {
  return Win32::Win32Path(FullPath(path));
}

}  // namespace

namespace Win32 {

void ReplaceExistingFile(const std::string& target,
                         const std::string& replacement, ReplaceCall call) {
  const std::uint32_t error = call(ApiPath(target), ApiPath(replacement));
  if (error == 0) return;
  if (error == ERROR_UNABLE_TO_MOVE_REPLACEMENT) {
    // The old target is gone and the new content still has the stage's
    // name, the only copy left: the clean-up after a failure would delete
    // it. Put it where a missing target goes.
    try {
      MoveFileNoReplace(replacement, target);
      return;
    } catch (const Core::IoError&) {
      // The replace's own error says more.
    }
  }
  // Name the one of the two that is missing.
  if (error == ERROR_FILE_NOT_FOUND && FileExists(target))
    ThrowOsError(error, replacement);
  ThrowOsError(error, target);
}

}  // namespace Win32

void ReplaceExistingFile(const std::string& target,
                         const std::string& replacement) {
  Win32::ReplaceExistingFile(
      target, replacement,
      [](const std::wstring& replaced, const std::wstring& replacement) {
        return ::ReplaceFileW(replaced.c_str(), replacement.c_str(), nullptr, 0,
                              nullptr, nullptr)
                   ? std::uint32_t{0}
                   : std::uint32_t{::GetLastError()};
      });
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
