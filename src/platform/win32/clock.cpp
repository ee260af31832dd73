#include "platform/clock.h"

#include <windows.h>

namespace Keza::Platform {
namespace {

// 100-ns ticks from 0001-01-01 to 1601-01-01, where FILETIME starts.
constexpr std::int64_t kFileTimeEpochTicks = 504'911'232'000'000'000;
// The Gregorian calendar repeats every 400 years (146,097 days).
constexpr std::int64_t kTicksPerDay = 864'000'000'000LL;
constexpr std::int64_t kFourCenturiesTicks = 146'097LL * kTicksPerDay;

FILETIME ToFileTime(std::int64_t fileTicks) {
  const auto value = static_cast<std::uint64_t>(fileTicks);
  FILETIME time;
  time.dwLowDateTime = static_cast<DWORD>(value);
  time.dwHighDateTime = static_cast<DWORD>(value >> 32);
  return time;
}

std::int64_t FromFileTime(const FILETIME& time) {
  return static_cast<std::int64_t>(
      (static_cast<std::uint64_t>(time.dwHighDateTime) << 32) |
      time.dwLowDateTime);
}

}  // namespace

std::int64_t UtcNowTicks() {
  FILETIME now;
  GetSystemTimePreciseAsFileTime(&now);
  return kFileTimeEpochTicks + FromFileTime(now);
}

std::int32_t LocalOffsetMinutes(std::int64_t localTicks) {
  // SYSTEMTIME starts in 1601, and its first day may fall before it in UTC;
  // earlier dates take the zone's rules for the same calendar day 2000
  // years later.
  std::int64_t fileTicks = localTicks - kFileTimeEpochTicks;
  if (fileTicks < kTicksPerDay) fileTicks += 5 * kFourCenturiesTicks;

  SYSTEMTIME local, utc;
  const FILETIME localTime = ToFileTime(fileTicks);
  if (!FileTimeToSystemTime(&localTime, &local) ||
      !TzSpecificLocalTimeToSystemTime(nullptr, &local, &utc))
    return 0;
  // Both sides at the millisecond resolution of SYSTEMTIME.
  FILETIME localBack, utcTime;
  if (!SystemTimeToFileTime(&local, &localBack) ||
      !SystemTimeToFileTime(&utc, &utcTime))
    return 0;
  const std::int64_t difference =
      FromFileTime(localBack) - FromFileTime(utcTime);
  return static_cast<std::int32_t>(difference / 600'000'000);
}

}  // namespace Keza::Platform
