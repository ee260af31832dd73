#include "core/base64.h"

#include <gtest/gtest.h>

#include <string>

#include "core/errors.h"

namespace Keza::Core {
namespace {

std::string Decode(std::string_view text) {
  const auto bytes = DecodeBase64(text);
  return std::string(bytes.begin(), bytes.end());
}

TEST(Base64, DecodesTheStandardAlphabetWithPadding) {
  const struct {
    const char* text;
    std::string bytes;
  } cases[] = {
      {"", ""},
      {"Zg==", "f"},
      {"Zm8=", "fo"},
      {"Zm9v", "foo"},
      {"Zm9vYmFy", "foobar"},
      {"+/+/", "\xFB\xFF\xBF"},
      {"AAAA", std::string(3, '\0')},
  };
  for (const auto& c : cases) EXPECT_EQ(Decode(c.text), c.bytes) << c.text;
}

TEST(Base64, IgnoresWhiteSpaceAnywhere) {
  const std::string whole = "TWFueSBoYW5kcyBtYWtlIGxpZ2h0IHdvcmsu";
  const std::string bytes = "Many hands make light work.";
  EXPECT_EQ(Decode(whole), bytes);
  // Broken into lines, spaces inside a group, tabs and CR LF around.
  EXPECT_EQ(Decode("TWFueSBo\r\nYW5kcyBt\nYWtlIGxp\r\nZ2h0IHdvcmsu\n"), bytes);
  EXPECT_EQ(Decode(" T W Fu\teSBoYW5kcyBtYWtlIGxpZ2h0IHdvcmsu \t"), bytes);
  EXPECT_EQ(Decode("Zg=\r\n= "), "f");
  EXPECT_EQ(Decode(" \t\r\n"), "");

  // Lines of 76 characters, as a MIME encoder writes them.
  std::string long_bytes;
  for (int i = 0; i < 300; ++i) long_bytes.push_back(static_cast<char>(i));
  const std::string encoded =
      "AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8gISIjJCUmJygpKissLS4vMDEyMzQ1"
      "Njc4OTo7PD0+P0BBQkNERUZHSElKS0xNTk9QUVJTVFVWV1hZWltcXV5fYGFiY2RlZmdoaWpr"
      "bG1ub3BxcnN0dXZ3eHl6e3x9fn+AgYKDhIWGh4iJiouMjY6PkJGSk5SVlpeYmZqbnJ2en6Ch"
      "oqOkpaanqKmqq6ytrq+wsbKztLW2t7i5uru8vb6/wMHCw8TFxsfIycrLzM3Oz9DR0tPU1dbX"
      "2Nna29zd3t/g4eLj5OXm5+jp6uvs7e7v8PHy8/T19vf4+fr7/P3+/wABAgMEBQYHCAkKCwwN"
      "Dg8QERITFBUWFxgZGhscHR4fICEiIyQlJicoKSor";
  std::string wrapped;
  for (std::size_t i = 0; i < encoded.size(); i += 76)
    wrapped += encoded.substr(i, 76) + "\r\n";
  EXPECT_EQ(Decode(encoded), long_bytes);
  EXPECT_EQ(Decode(wrapped), long_bytes);
}

TEST(Base64, IgnoresTheUnusedLowBitsOfAPaddedGroup) {
  EXPECT_EQ(Decode("Zh=="), "f");   // "h" leaves 0b0001 over
  EXPECT_EQ(Decode("Zm9="), "fo");  // "9" leaves 0b01 over
}

TEST(Base64, RefusesEverythingElse) {
  const char* const cases[] = {
      "Zm9v-A==",  // URL-safe alphabet
      "Zm9v_A==",
      "Z===",  // three pad characters
      "====",
      "Zg==Zg==",  // data after a padded group
      "Zg==\nZ",
      "Zg=a",  // pad inside the final group
      "Z=g=",         "=Zg=",
      "Zm9",  // not a multiple of 4
      "Zg=",          "Zm9vY",
      "Zm9v\v",  // other control characters
      "Zm9v\f",
      "Zm9v\xC2\xA0",  // no-break space
      "Zm 9v.",
  };
  for (const char* text : cases)
    EXPECT_THROW(DecodeBase64(text), Base64FormatError) << text;
  EXPECT_THROW(DecodeBase64(std::string_view("Zm9v\0AAA", 8)),
               Base64FormatError);
}

}  // namespace
}  // namespace Keza::Core
