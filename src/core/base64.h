// Strict decoding of standard Base64 (RFC 4648 alphabet), written once so
// that both systems accept and refuse exactly the same texts.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace Keza::Core {

// Space, tab, line feed and carriage return are ignored wherever they stand;
// "=" pads only the final group; the low bits a padded group leaves over are
// ignored. Throws Base64FormatError for any other text.
std::vector<std::uint8_t> DecodeBase64(std::string_view text);

}  // namespace Keza::Core
