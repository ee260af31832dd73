/*
 * Converts between UTF-8 and code points, and builds case-insensitive comparison, trimming and
 * measuring on top. All decoding goes through DecodeOne and all encoding through AppendUtf8, so
 * both directions treat bad input alike. Malformed text becomes U+FFFD instead of raising an
 * error; IsValidUtf8 is the one that reports it.
 */
#include "core/text.h"

#include "platform/text.h"

namespace Keza::Core {
namespace {

// Decodes one code point at text[i]; advances i. Invalid input gives
// U+FFFD and consumes the maximal invalid prefix (at least one byte).
char32_t DecodeOne(std::string_view text, std::size_t& i, bool& valid) {
  const auto byte = [&](std::size_t k) {
    return static_cast<unsigned char>(text[k]);
  };
  // The caller must make sure that i is inside the text.
  const unsigned char lead = byte(i);
  valid = true;
  if (lead < 0x80) {
    ++i;
    return lead;
  }
  int length = 0;
  char32_t value = 0;
  // The range allowed for the next continuation byte. Some lead bytes narrow it for the second
  // byte only, so the loop resets it after each accepted byte.
  unsigned char low = 0x80, high = 0xBF;
  // C0 and C1 are left out because they could only start overlong forms of ASCII.
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    value = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    value = lead & 0x0F;
    // A second byte below A0 would spell a value under U+0800, which has a shorter form.
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;  // no surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    value = lead & 0x07;
    // Below 90 the value would fit in three bytes; after F4, anything above 8F would pass
    // U+10FFFF.
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    ++i;
    valid = false;
    return kReplacementCharacter;
  }
  std::size_t k = i + 1;
  for (int n = 1; n < length; ++n, ++k) {
    if (k >= text.size() || byte(k) < low || byte(k) > high) {
      // Stops at the offending byte without consuming it, so it is decoded afresh: E2 82 41 gives
      // U+FFFD and then "A".
      i = k;
      valid = false;
      return kReplacementCharacter;
    }
    low = 0x80;
    high = 0xBF;
    // For E2 82 AC the value goes from 0x2 to 0x82 to 0x20AC.
    value = (value << 6) | (byte(k) & 0x3F);
  }
  i = k;
  return value;
}

}  // namespace

bool IsValidUtf8(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    bool valid;
    DecodeOne(text, i, valid);
    if (!valid) return false;
  }
  return true;
}

std::u32string DecodeUtf8(std::string_view text) {
  std::u32string out;
  // Enough for any input, since each code point uses up at least one byte.
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    bool valid;
    out.push_back(DecodeOne(text, i, valid));
  }
  return out;
}

void AppendUtf8(std::string& out, char32_t c) {
  if ((c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF) c = kReplacementCharacter;
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    // U+00E9 becomes C3 A9: the top bits go into the lead byte and the low six into the
    // continuation byte.
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

std::string EncodeUtf8(std::u32string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char32_t c : text) AppendUtf8(out, c);
  return out;
}

std::size_t Utf16Length(std::string_view text) {
  std::size_t length = 0;
  // Code points from U+10000 up take a surrogate pair, so U+1F600 counts as 2.
  for (char32_t c : DecodeUtf8(text)) length += c >= 0x10000 ? 2 : 1;
  return length;
}

namespace {
std::u32string UpperCodePoints(std::string_view text) {
  std::u32string decoded = DecodeUtf8(text);
  // One code point maps to exactly one, so the count stays the same even where the UTF-8 length
  // changes. That is why the comparisons below work on code points, not bytes.
  for (char32_t& c : decoded) c = Platform::SimpleUpperCase(c);
  return decoded;
}
}  // namespace

std::string ToUpperInvariant(std::string_view text) {
  return EncodeUtf8(UpperCodePoints(text));
}

bool EqualsIgnoreCase(std::string_view a, std::string_view b) {
  if (a == b) return true;
  return UpperCodePoints(a) == UpperCodePoints(b);
}

bool StartsWithIgnoreCase(std::string_view text, std::string_view prefix) {
  const std::u32string t = UpperCodePoints(text);
  const std::u32string p = UpperCodePoints(prefix);
  return t.size() >= p.size() && t.compare(0, p.size(), p) == 0;
}

bool EndsWithIgnoreCase(std::string_view text, std::string_view suffix) {
  const std::u32string t = UpperCodePoints(text);
  const std::u32string s = UpperCodePoints(suffix);
  // The size test must come first, or the subtraction would wrap around for a suffix longer than
  // the text.
  return t.size() >= s.size() &&
         t.compare(t.size() - s.size(), s.size(), s) == 0;
}

bool IsWhiteSpace(char32_t c) {
  switch (c) {
    case 0x09:
    case 0x0A:
    case 0x0B:
    case 0x0C:
    case 0x0D:
    case 0x20:
    case 0x85:
    case 0xA0:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000:
      return true;
    default:
      return c >= 0x2000 && c <= 0x200A;
  }
}

bool IsBlank(std::string_view text) {
  // A malformed sequence decodes to U+FFFD, which is not white space, so such text is not blank.
  for (char32_t c : DecodeUtf8(text)) {
    if (!IsWhiteSpace(c)) return false;
  }
  return true;
}

std::string TrimWhiteSpace(std::string_view text) {
  const std::u32string decoded = DecodeUtf8(text);
  std::size_t begin = 0, end = decoded.size();
  while (begin < end && IsWhiteSpace(decoded[begin])) ++begin;
  while (end > begin && IsWhiteSpace(decoded[end - 1])) --end;
  // Text of white space only leaves begin equal to end and gives an empty string. Malformed
  // sequences in the kept part come out as U+FFFD.
  return EncodeUtf8(std::u32string_view(decoded).substr(begin, end - begin));
}

std::string HexUpper(const std::uint8_t* data, std::size_t size) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(size * 2);
  for (std::size_t i = 0; i < size; ++i) {
    // High half first, so 0xAF is written as "AF".
    out.push_back(kDigits[data[i] >> 4]);
    out.push_back(kDigits[data[i] & 0x0F]);
  }
  return out;
}

}  // namespace Keza::Core
