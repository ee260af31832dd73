#include "core/text_decode.h"

#include <gtest/gtest.h>

#include <string>

namespace Keza::Core {
namespace {

std::string Decode(const std::string& bytes) {
  return DecodeText(reinterpret_cast<const std::uint8_t*>(bytes.data()),
                    bytes.size());
}

struct DecodeCase {
  const char* name;
  std::string bytes;
  std::string text;
};
void PrintTo(const DecodeCase& c, std::ostream* os) { *os << c.name; }

class TextDecode : public testing::TestWithParam<DecodeCase> {};

TEST_P(TextDecode, ByteOrderMarkSelectsTheEncoding) {
  EXPECT_EQ(Decode(GetParam().bytes), GetParam().text);
}

using namespace std::string_literals;

INSTANTIATE_TEST_SUITE_P(
    Encodings, TextDecode,
    testing::Values(DecodeCase{"Empty", "", ""},
                    DecodeCase{"Utf8WithoutMark", "1.2\xE7\x9B\xBE", "1.2盾"},
                    DecodeCase{"Utf8Mark",
                               "\xEF\xBB\xBF"
                               "1.2",
                               "1.2"},
                    DecodeCase{"Utf8InvalidBytes", "a\xFF\xC3",
                               "a\uFFFD\uFFFD"},
                    DecodeCase{"Utf16LittleEndian",
                               "\xFF\xFE"
                               "1\0.\0\xFE\x76"s,
                               "1.盾"},
                    DecodeCase{"Utf16BigEndian",
                               "\xFE\xFF\0"
                               "1\x76\xFE"s,
                               "1盾"},
                    DecodeCase{"Utf16SurrogatePair",
                               "\xFF\xFE\x3D\xD8\x00\xDE"s, "\xF0\x9F\x98\x80"},
                    DecodeCase{"Utf16LoneSurrogateAndOddByte",
                               "\xFE\xFF\xD8\x3D\0"
                               "a"
                               "b"s,
                               "\uFFFDa\uFFFD"},
                    DecodeCase{"Utf32LittleEndian",
                               "\xFF\xFE\0\0"
                               "1\0\0\0\xFE\x76\0\0"s,
                               "1盾"},
                    DecodeCase{"Utf32BigEndian",
                               "\0\0\xFE\xFF\0\0\0"
                               "1\0\x01\xF6\x00"s,
                               "1\xF0\x9F\x98\x80"},
                    DecodeCase{"Utf32OutOfRangeAndPartial",
                               "\0\0\xFE\xFF\0\x11\0\0\0\0"s, "\uFFFD\uFFFD"},
                    // A second mark is text, not a mark.
                    DecodeCase{"Utf8MarkTwice",
                               "\xEF\xBB\xBF\xEF\xBB\xBF"
                               "x",
                               "\xEF\xBB\xBF"
                               "x"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace Keza::Core
