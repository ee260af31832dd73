#include "platform/text.h"

#include <locale.h>
#include <wctype.h>

namespace Keza::Platform {

char32_t SimpleUpperCase(char32_t c) {
  if (c < 0x80) return (c >= 'a' && c <= 'z') ? c - 32 : c;
  static const locale_t locale = [] {
    locale_t l = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
    return l;
  }();
  if (locale == static_cast<locale_t>(0) || (c >= 0xD800 && c <= 0xDFFF))
    return c;
  const wint_t upper = towupper_l(static_cast<wint_t>(c), locale);
  // Simple mappings keep the UTF-16 length; refuse any that would not.
  if ((c < 0x10000) != (static_cast<char32_t>(upper) < 0x10000)) return c;
  return static_cast<char32_t>(upper);
}

}  // namespace Keza::Platform
