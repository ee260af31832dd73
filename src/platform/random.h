// Cryptographic random bytes from the operating system (getrandom on Linux,
// BCryptGenRandom on Windows).
#pragma once

#include <cstddef>
#include <cstdint>

namespace Keza::Platform {

// Fills the buffer; throws the OS error when the source fails.
void RandomBytes(std::uint8_t* buffer, std::size_t count);

}  // namespace Keza::Platform
