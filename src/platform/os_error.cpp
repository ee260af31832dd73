/*
 * Builds the Core::IoError for a Windows error code, choosing the text by the code and deriving
 * the HRESULT from that same code. ThrowOsError and the two-argument OsError both end in the
 * three-argument overload, so the texts are chosen in one place. Codes 80 and 183 share a text, so
 * a caller that must tell them apart has to look at the HRESULT.
 */
#include "platform/os_error.h"

namespace Keza::Platform {

Core::IoError OsError(std::uint32_t win32Error, const std::string& path) {
  return OsError(win32Error, path, std::string());
}

Core::IoError OsError(std::uint32_t win32Error, const std::string& path,
                      const std::string& systemText) {
  std::string message;
  switch (win32Error) {
    case 2:
      message = "Could not find file '" + path + "'.";
      break;
    case 3:
      message = "Could not find a part of the path '" + path + "'.";
      break;
    case 5:
      message = "Access to the path '" + path + "' is denied.";
      break;
    case 32:
      message = "The process cannot access the file '" + path +
                "' because it is being used by another process.";
      break;
    case 33:
      message = "The process cannot access the file '" + path +
                "' because another process has locked a portion of the file.";
      break;
    case 80:
    case 183:
      message = "The file '" + path + "' already exists.";
      break;
    case 112:
      message = "There is not enough space on the disk: '" + path + "'.";
      break;
    case 206:
      message = "The path '" + path + "' is too long.";
      break;
    default:
      // An empty systemText means the caller has none, and the text is then looked up by code. The
      // path is appended here because these texts, unlike the fixed ones, do not contain it.
      message = systemText.empty() ? SystemErrorText(win32Error) : systemText;
      if (!path.empty()) message += " : '" + path + "'";
      break;
  }
  return Core::IoError(message, Core::HResultFromWin32(win32Error));
}

void ThrowOsError(std::uint32_t win32Error, const std::string& path) {
  throw OsError(win32Error, path);
}

}  // namespace Keza::Platform
