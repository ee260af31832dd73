// errno onto the Windows error codes that the core tells apart.
#pragma once

#include <cstdint>
#include <string>

namespace Keza::Platform::Posix {

std::uint32_t Win32FromErrno(int error, const std::string& path);
[[noreturn]] void ThrowErrno(int error, const std::string& path);

}  // namespace Keza::Platform::Posix
