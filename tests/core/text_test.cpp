#include "core/text.h"

#include <gtest/gtest.h>

namespace Keza::Core {
namespace {

TEST(Text, InvalidUtf8BecomesReplacementCharacters) {
  EXPECT_TRUE(IsValidUtf8("Sorvane(盾).exe"));
  EXPECT_FALSE(IsValidUtf8("\xC0\xAF"));      // overlong
  EXPECT_FALSE(IsValidUtf8("\xED\xA0\x80"));  // a surrogate
  EXPECT_EQ(DecodeUtf8("a\xFF"
                       "b"),
            std::u32string(U"a\uFFFDb"));
  EXPECT_EQ(Utf16Length("a盾\xF0\x9F\x98\x80"), 4u);
}

TEST(Text, IgnoringCaseUsesSimpleUpperCaseMapping) {
  EXPECT_TRUE(EqualsIgnoreCase("binaries/win64/X.DLL", "Binaries/Win64/x.dll"));
  EXPECT_TRUE(EqualsIgnoreCase("ß", "ß"));
  EXPECT_FALSE(EqualsIgnoreCase("ß", "SS"));  // no full case folding
  EXPECT_TRUE(EqualsIgnoreCase("ÄÖÜ", "äöü"));
  EXPECT_TRUE(StartsWithIgnoreCase("d:/game/x", "D:/GAME/"));
  EXPECT_TRUE(EndsWithIgnoreCase("Vizadu.ZIP", ".zip"));
  EXPECT_EQ(ToUpperInvariant("abc盾é"), "ABC盾É");
}

TEST(Text, WhiteSpaceIsUnicodeWhiteSpace) {
  EXPECT_TRUE(IsBlank(""));
  EXPECT_TRUE(IsBlank(" \t\u3000\u00A0"));
  EXPECT_FALSE(IsBlank(" x "));
  EXPECT_EQ(TrimWhiteSpace("\xEF\xBB\xBF 1.2.3.4\r\n\r\n"),
            "\xEF\xBB\xBF 1.2.3.4");
  EXPECT_EQ(TrimWhiteSpace("\u3000 1.2 \r\n"), "1.2");
}

}  // namespace
}  // namespace Keza::Core
