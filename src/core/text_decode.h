// Decoding of whole text files whose encoding a byte-order mark may name.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace Keza::Core {

// Decodes the bytes of a text file into UTF-8. UTF-8 is assumed unless the
// data starts with the byte-order mark of UTF-8, UTF-16 (either byte order)
// or UTF-32 (either byte order), which then selects the encoding and is
// dropped. Bytes that do not decode become U+FFFD.
std::string DecodeText(const std::uint8_t* data, std::size_t size);

}  // namespace Keza::Core
