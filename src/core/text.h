// UTF-8 text helpers. Text in the core is UTF-8; lengths that the rules count
// in UTF-16 code units go through Utf16Length.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace Keza::Core {

inline constexpr char32_t kReplacementCharacter = 0xFFFD;

bool IsValidUtf8(std::string_view text);
// Decodes UTF-8; every invalid sequence becomes U+FFFD.
std::u32string DecodeUtf8(std::string_view text);
// Encodes code points; surrogates and values past U+10FFFF become U+FFFD.
std::string EncodeUtf8(std::u32string_view text);
void AppendUtf8(std::string& out, char32_t codePoint);
// Length in UTF-16 code units of the (leniently decoded) text.
std::size_t Utf16Length(std::string_view text);

// Case-insensitive means: each character mapped by its culture-independent
// simple upper-case mapping, then compared ordinally.
std::string ToUpperInvariant(std::string_view text);
bool EqualsIgnoreCase(std::string_view a, std::string_view b);
bool StartsWithIgnoreCase(std::string_view text, std::string_view prefix);
bool EndsWithIgnoreCase(std::string_view text, std::string_view suffix);

// Characters with the Unicode White_Space property.
bool IsWhiteSpace(char32_t c);
// Empty or made of white space only.
bool IsBlank(std::string_view text);
std::string TrimWhiteSpace(std::string_view text);

std::string HexUpper(const std::uint8_t* data, std::size_t size);

}  // namespace Keza::Core
