#include <windows.h>

#include <cstdio>

#include "platform/os_error.h"
#include "platform/win32/wide.h"

namespace Keza::Platform {

std::string SystemErrorText(std::uint32_t win32Error) {
  wchar_t* text = nullptr;
  // Language 0: the user's language, with the system's fallbacks.
  DWORD length = ::FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
          FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, win32Error, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::string out;
  if (length > 0 && text != nullptr) {
    while (length > 0 &&
           (text[length - 1] == L'\r' || text[length - 1] == L'\n' ||
            text[length - 1] == L' '))
      --length;
    out = Win32::FromWide(std::wstring_view(text, length));
  }
  if (text != nullptr) ::LocalFree(text);
  if (out.empty()) {
    // A code the system has no text for.
    char hex[32];
    std::snprintf(hex, sizeof hex, "Unknown error (0x%lx)",
                  static_cast<unsigned long>(win32Error));
    out = hex;
  }
  return out;
}

}  // namespace Keza::Platform
