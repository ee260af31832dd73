/*
 * Maps one code point to upper case, returning it unchanged where the mapping fails or does not
 * yield a single code point.
 */
#include "platform/text.h"

#include <windows.h>

namespace Keza::Platform {

char32_t SimpleUpperCase(char32_t c) {
  if (c < 0x80) return (c >= 'a' && c <= 'z') ? c - 32 : c;
  if (c >= 0xD800 && c <= 0xDFFF) return c;
  wchar_t in[2];
  int length = 1;
  if (c >= 0x10000) {
    // Splits the code point into a surrogate pair: 0x10428 gives v = 0x428, hence 0xD801 and
    // 0xDC28.
    const char32_t v = c - 0x10000;
    in[0] = static_cast<wchar_t>(0xD800 + (v >> 10));
    in[1] = static_cast<wchar_t>(0xDC00 + (v & 0x3FF));
    length = 2;
  } else {
    in[0] = static_cast<wchar_t>(c);
  }
  wchar_t out[2] = {};
  // The invariant locale's upper-case mapping, one character for one.
  const int n = ::LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_UPPERCASE, in,
                                length, out, 2, nullptr, nullptr, 0);
  // LCMapStringEx returns 0 on failure, which also ends here.
  if (n != length) return c;
  if (length == 2) {
    if (out[0] < 0xD800 || out[0] > 0xDBFF) return c;
    return 0x10000 + ((static_cast<char32_t>(out[0]) - 0xD800) << 10) +
           (static_cast<char32_t>(out[1]) - 0xDC00);
  }
  const char32_t upper = static_cast<char16_t>(out[0]);
  return (upper >= 0xD800 && upper <= 0xDFFF) ? c : upper;
}

}  // namespace Keza::Platform
