// UTF-16 exists only inside the Windows layer.
#pragma once

#include <windows.h>

#include <string>
#include <string_view>

namespace Keza::Platform::Win32 {

std::wstring ToWide(std::string_view utf8);
// Unpaired surrogates become U+FFFD.
std::string FromWide(std::wstring_view wide);
// The form of a full path that file APIs accept beyond 260 characters
// ("\\?\C:\..." or "\\?\UNC\server\share\..."); short paths stay as they are.
std::wstring Win32Path(const std::string& utf8);
// FormatMessageW's text for a code, in the user's language, from the module's
// message table and then the system's; trailing line ends and spaces
// removed; empty where neither has one.
std::string MessageText(DWORD code, HMODULE module = nullptr);
// The last error as the core's IoError for a path.
[[noreturn]] void ThrowLastError(const std::string& path);

}  // namespace Keza::Platform::Win32
