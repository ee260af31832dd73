/*
 * Converts between UTF-8 and UTF-16 for the Windows calls, brings long paths into their extended
 * form, and turns error codes into text or exceptions. Win32Path builds on ToWide, and MessageText
 * on FromWide.
 */
#include "platform/win32/wide.h"

#include "core/text.h"
#include "platform/os_error.h"

namespace Keza::Platform::Win32 {

std::wstring ToWide(std::string_view utf8) {
  std::wstring out;
  for (char32_t c : Core::DecodeUtf8(utf8)) {
    if (c >= 0x10000) {
      c -= 0x10000;
      out.push_back(static_cast<wchar_t>(0xD800 + (c >> 10)));
      out.push_back(static_cast<wchar_t>(0xDC00 + (c & 0x3FF)));
    } else {
      out.push_back(static_cast<wchar_t>(c));
    }
  }
  return out;
}

std::string FromWide(std::wstring_view wide) {
  std::string out;
  for (std::size_t i = 0; i < wide.size(); ++i) {
    char32_t c = static_cast<char16_t>(wide[i]);
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < wide.size()) {
      const char32_t low = static_cast<char16_t>(wide[i + 1]);
      if (low >= 0xDC00 && low <= 0xDFFF) {
        // Example: 0xD83D and 0xDE00 give 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. The extra step
        // of i skips the low half.
        c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
        ++i;
      }
    }
    Core::AppendUtf8(out, c);  // a lone surrogate becomes U+FFFD
  }
  return out;
}

std::wstring Win32Path(const std::string& utf8) {
  std::wstring wide = ToWide(utf8);
  // MAX_PATH - 12 is 248, where the limit for creating directories lies, since Windows keeps room
  // there for an 8.3 file name.
  if (wide.size() < MAX_PATH - 12 || wide.rfind(L"\\\\?\\", 0) == 0)
    return wide;
  if (wide.rfind(L"\\\\", 0) == 0) return L"\\\\?\\UNC\\" + wide.substr(2);
  if (wide.size() >= 3 && wide[1] == L':' && wide[2] == L'\\')
    return L"\\\\?\\" + wide;
  return wide;
}

std::string MessageText(DWORD code, HMODULE module) {
  // With FORMAT_MESSAGE_ALLOCATE_BUFFER the call stores a buffer of its own here, which LocalFree
  // must release.
  wchar_t* text = nullptr;
  // Language 0: the user's language, with the system's fallbacks.
  DWORD length = ::FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
          FORMAT_MESSAGE_IGNORE_INSERTS |
          (module != nullptr ? FORMAT_MESSAGE_FROM_HMODULE : 0),
      module, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::string out;
  if (length > 0 && text != nullptr) {
    while (length > 0 &&
           (text[length - 1] == L'\r' || text[length - 1] == L'\n' ||
            text[length - 1] == L' '))
      --length;
    out = FromWide(std::wstring_view(text, length));
  }
  if (text != nullptr) ::LocalFree(text);
  return out;
}

void ThrowLastError(const std::string& path) {
  ThrowOsError(::GetLastError(), path);
}

}  // namespace Keza::Platform::Win32
