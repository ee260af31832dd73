/*
 * Fills a buffer with random bytes from the generator that Windows CNG prefers, and throws an OS
 * error on failure.
 */
#include "platform/random.h"

#include <windows.h>
// windows.h first: bcrypt.h needs its types.
#include <bcrypt.h>
#include <winternl.h>

#include <algorithm>
#include <limits>

#include "platform/os_error.h"

namespace Keza::Platform {

void RandomBytes(std::uint8_t* buffer, std::size_t count) {
  while (count > 0) {
    // BCryptGenRandom takes a 32-bit length, so a larger count is served in several pieces.
    const ULONG n = static_cast<ULONG>(
        std::min<std::size_t>(count, std::numeric_limits<ULONG>::max()));
    const NTSTATUS status =
        ::BCryptGenRandom(nullptr, buffer, n, BCRYPT_USE_SYSTEM_PREFERRED_RNG);
    if (status < 0) {
      ThrowOsError(::RtlNtStatusToDosError(status), "BCryptGenRandom");
    }
    buffer += n;
    count -= n;
  }
}

}  // namespace Keza::Platform
