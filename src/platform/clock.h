// The wall clock and the local time zone.
#pragma once

#include <cstdint>

namespace Keza::Platform {

// 100-ns ticks from 0001-01-01T00:00:00 to 1970-01-01T00:00:00.
inline constexpr std::int64_t kUnixEpochTicks = 621'355'968'000'000'000;

// The UTC wall clock in 100-ns ticks since 0001-01-01T00:00:00Z.
std::int64_t UtcNowTicks();

// The offset from UTC, in whole minutes, that the machine's time zone has at
// the given local date-time (100-ns ticks since 0001-01-01T00:00:00 local).
std::int32_t LocalOffsetMinutes(std::int64_t localTicks);

}  // namespace Keza::Platform
