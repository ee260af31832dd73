/*
 * Turns bytes in UTF-8, UTF-16 or UTF-32 into valid UTF-8. DecodeText has DetectBom choose the
 * encoding from the leading mark, steps over the mark and passes the rest to the matching decoder.
 * Bytes without a mark are taken as UTF-8. Malformed parts never cause a failure; they become
 * U+FFFD.
 */
#include "core/text_decode.h"

#include <string_view>

#include "core/text.h"

namespace Keza::Core {
namespace {

enum class Encoding { kUtf8, kUtf16Le, kUtf16Be, kUtf32Le, kUtf32Be };

// Picks the encoding from a byte-order mark and returns its length. FF FE
// followed by two zero bytes is UTF-32 LE, not UTF-16 LE and a NUL.
std::size_t DetectBom(const std::uint8_t* d, std::size_t n, Encoding& e) {
  // Each test checks n before it reads, so short or empty input falls through to UTF-8 with no
  // mark.
  if (n >= 4 && d[0] == 0x00 && d[1] == 0x00 && d[2] == 0xFE && d[3] == 0xFF) {
    e = Encoding::kUtf32Be;
    return 4;
  }
  if (n >= 4 && d[0] == 0xFF && d[1] == 0xFE && d[2] == 0x00 && d[3] == 0x00) {
    e = Encoding::kUtf32Le;
    return 4;
  }
  if (n >= 3 && d[0] == 0xEF && d[1] == 0xBB && d[2] == 0xBF) {
    e = Encoding::kUtf8;
    return 3;
  }
  if (n >= 2 && d[0] == 0xFF && d[1] == 0xFE) {
    e = Encoding::kUtf16Le;
    return 2;
  }
  if (n >= 2 && d[0] == 0xFE && d[1] == 0xFF) {
    e = Encoding::kUtf16Be;
    return 2;
  }
  e = Encoding::kUtf8;
  return 0;
}

std::string DecodeUtf16(const std::uint8_t* d, std::size_t n, bool bigEndian) {
  // Reads two bytes at i, so callers first check that i + 2 is within n. The bytes 41 00 are
  // U+0041 in little-endian order and U+4100 in big-endian order.
  const auto unit = [&](std::size_t i) -> char32_t {
    return bigEndian ? (char32_t{d[i]} << 8) | d[i + 1]
                     : (char32_t{d[i + 1]} << 8) | d[i];
  };
  std::string out;
  std::size_t i = 0;
  while (i + 2 <= n) {
    const char32_t u = unit(i);
    i += 2;
    if (u >= 0xD800 && u <= 0xDBFF) {
      if (i + 2 <= n) {
        const char32_t low = unit(i);
        if (low >= 0xDC00 && low <= 0xDFFF) {
          i += 2;
          // Each half carries 10 bits: D83D and DE00 give 0x10000 + 0xF400 + 0x200, which is
          // U+1F600.
          AppendUtf8(out, 0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00));
          continue;
        }
      }
      // The unit after it has not been consumed and is decoded in the next round, so D83D 0041
      // gives U+FFFD and then "A".
      AppendUtf8(out, kReplacementCharacter);  // unpaired high surrogate
    } else if (u >= 0xDC00 && u <= 0xDFFF) {
      AppendUtf8(out, kReplacementCharacter);  // unpaired low surrogate
    } else {
      AppendUtf8(out, u);
    }
  }
  if (i < n) AppendUtf8(out, kReplacementCharacter);  // an odd last byte
  return out;
}

std::string DecodeUtf32(const std::uint8_t* d, std::size_t n, bool bigEndian) {
  std::string out;
  std::size_t i = 0;
  for (; i + 4 <= n; i += 4) {
    // The bytes are widened to 32 unsigned bits before the shift; as a promoted int, a top byte of
    // 0x80 or more would not fit.
    const std::uint32_t value =
        bigEndian
            ? (std::uint32_t{d[i]} << 24) | (std::uint32_t{d[i + 1]} << 16) |
                  (std::uint32_t{d[i + 2]} << 8) | d[i + 3]
            : (std::uint32_t{d[i + 3]} << 24) |
                  (std::uint32_t{d[i + 2]} << 16) |
                  (std::uint32_t{d[i + 1]} << 8) | d[i];
    // AppendUtf8 turns surrogates and values past U+10FFFF into U+FFFD.
    AppendUtf8(out, static_cast<char32_t>(value));
  }
  if (i < n) AppendUtf8(out, kReplacementCharacter);  // a partial last unit
  return out;
}

}  // namespace

std::string DecodeText(const std::uint8_t* data, std::size_t size) {
  Encoding encoding;
  const std::size_t bom = DetectBom(data, size, encoding);
  // The mark is not part of the text, so it does not appear in the result.
  data += bom;
  size -= bom;
  switch (encoding) {
    case Encoding::kUtf16Le:
      return DecodeUtf16(data, size, false);
    case Encoding::kUtf16Be:
      return DecodeUtf16(data, size, true);
    case Encoding::kUtf32Le:
      return DecodeUtf32(data, size, false);
    case Encoding::kUtf32Be:
      return DecodeUtf32(data, size, true);
    case Encoding::kUtf8:
      break;
  }
  // Decoding and encoding again leaves valid UTF-8 unchanged and replaces each invalid sequence,
  // so this path returns valid UTF-8 like the others.
  return EncodeUtf8(
      DecodeUtf8(std::string_view(reinterpret_cast<const char*>(data), size)));
}

}  // namespace Keza::Core
