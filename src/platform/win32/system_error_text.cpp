#include <windows.h>

#include <cstdio>

#include "platform/os_error.h"
#include "platform/win32/wide.h"

namespace Keza::Platform {

std::string SystemErrorText(std::uint32_t win32Error) {
  std::string text = Win32::MessageText(win32Error);
  if (text.empty()) {
    // A code the system has no text for.
    char hex[32];
    std::snprintf(hex, sizeof hex, "Unknown error (0x%lx)",
                  static_cast<unsigned long>(win32Error));
    text = hex;
  }
  return text;
}

}  // namespace Keza::Platform
