// Operating-system failures as the core's IoError, with Windows error codes
// (the POSIX layer maps errno onto the same codes).
#pragma once

#include <cstdint>
#include <string>

#include "core/errors.h"

namespace Keza::Platform {

// The IoError for a Windows error code concerning a path, with a message in
// the style of the platform ("Could not find file '...'.").
Core::IoError OsError(std::uint32_t win32Error, const std::string& path);
[[noreturn]] void ThrowOsError(std::uint32_t win32Error,
                               const std::string& path);

}  // namespace Keza::Platform
