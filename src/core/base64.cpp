/*
 * Decodes Base64 in two passes over the same text: the first validates and counts, the second
 * converts. Both rely on Classify, which gives a value from 0 to 63 or a negative mark. Nothing is
 * converted before the whole text is accepted, so the second pass needs no error handling.
 */
#include "core/base64.h"

#include "core/errors.h"

namespace Keza::Core {
namespace {

// The marks are negative to stay apart from the 6-bit values, which lets the second pass skip them
// with one comparison.
constexpr int kWhiteSpace = -2;
constexpr int kPad = -3;
constexpr int kInvalid = -1;

int Classify(unsigned char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  if (c == '=') return kPad;
  if (c == ' ' || c == '\t' || c == '\n' || c == '\r') return kWhiteSpace;
  return kInvalid;
}

[[noreturn]] void Fail(const char* reason) {
  throw Base64FormatError(std::string("The input is not valid Base64 text: ") +
                          reason);
}

}  // namespace

std::vector<std::uint8_t> DecodeBase64(std::string_view text) {
  // First pass: the significant characters, their count and the padding.
  std::size_t significant = 0;
  std::size_t pads = 0;
  for (const char ch : text) {
    const int value = Classify(static_cast<unsigned char>(ch));
    if (value == kWhiteSpace) continue;
    if (value == kInvalid)
      Fail("it contains a character outside the Base64 alphabet.");
    if (value == kPad) {
      ++pads;
    } else if (pads != 0) {
      Fail("only white space may follow the padding.");
    }
    // Padding counts too, so "QQ==" has four significant characters.
    ++significant;
  }
  if (significant % 4 != 0)
    Fail("its length, white space left out, is not a multiple of 4.");
  // With a multiple of 4 and at most two pads, the last group holds two, three or four data
  // characters, never one.
  if (pads > 2) Fail("it has more than two padding characters.");

  std::vector<std::uint8_t> out;
  out.reserve(significant / 4 * 3);
  std::uint32_t group = 0;
  int filled = 0;
  for (const char ch : text) {
    const int value = Classify(static_cast<unsigned char>(ch));
    if (value < 0) continue;  // white space, and the padding at the end
    group = (group << 6) | static_cast<std::uint32_t>(value);
    if (++filled == 4) {
      out.push_back(static_cast<std::uint8_t>(group >> 16));
      out.push_back(static_cast<std::uint8_t>(group >> 8));
      out.push_back(static_cast<std::uint8_t>(group));
      group = 0;
      filled = 0;
    }
  }
  // A final group of two or three characters; its leftover low bits are
  // dropped whatever they hold.
  if (filled == 2) {
    // "QQ==" leaves 12 bits, 0x410; shifting out the low 4 gives 0x41.
    out.push_back(static_cast<std::uint8_t>(group >> 4));
  } else if (filled == 3) {
    // "QUI=" leaves 18 bits, 0x10508, which give 0x41 and 0x42.
    out.push_back(static_cast<std::uint8_t>(group >> 10));
    out.push_back(static_cast<std::uint8_t>(group >> 2));
  }
  return out;
}

}  // namespace Keza::Core
