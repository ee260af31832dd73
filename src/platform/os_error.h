// Operating-system failures as the core's IoError, with Windows error codes
// (the POSIX layer maps errno onto the same codes).
#pragma once

#include <cstdint>
#include <string>

#include "core/errors.h"

namespace Keza::Platform {

// The IoError for a Windows error code concerning a path. The common codes
// have fixed texts in the style of the platform ("Could not find file
// '...'."); any other carries the system's own text and the path.
Core::IoError OsError(std::uint32_t win32Error, const std::string& path);
// The same with the system's text for a code without a fixed one given, for
// a caller that knows the failure better than the code does (the POSIX layer
// passes the text of the errno behind the code).
Core::IoError OsError(std::uint32_t win32Error, const std::string& path,
                      const std::string& systemText);
[[noreturn]] void ThrowOsError(std::uint32_t win32Error,
                               const std::string& path);

// The system's own text for a Windows error code: FormatMessageW's, in the
// user's language, on Windows; strerror's for the errno that maps onto the
// code on Linux.
std::string SystemErrorText(std::uint32_t win32Error);

}  // namespace Keza::Platform
