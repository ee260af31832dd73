/*
 * Reads the wall clock and finds the zone offset that applies to a given local time. For the
 * offset, ticks are split into days and seconds of the day, the days become a civil date, and the
 * C library resolves that date under the zone's rules.
 */
#include "platform/clock.h"

#include <ctime>

namespace Keza::Platform {
namespace {

constexpr std::int64_t kTicksPerSecond = 10'000'000;
constexpr std::int64_t kSecondsPerDay = 86'400;

// Rounds down where C++ division rounds toward zero. One second before 1970 is thus day -1 with
// second 86,399 of the day, not day 0 with a negative second.
std::int64_t FloorDiv(std::int64_t a, std::int64_t b) {
  return a / b - ((a % b != 0 && (a < 0) != (b < 0)) ? 1 : 0);
}

// Civil date from days since 1970-01-01 (proleptic Gregorian).
void CivilFromDays(std::int64_t days, std::int64_t& year, int& month,
                   int& day) {
  // Moves day 0 to 0000-03-01, so that a leap day is the last day of its counted year.
  days += 719'468;
  const std::int64_t era = (days >= 0 ? days : days - 146'096) / 146'097;
  const std::int64_t dayOfEra = days - era * 146'097;
  const std::int64_t yearOfEra =
      (dayOfEra - dayOfEra / 1460 + dayOfEra / 36'524 - dayOfEra / 146'096) /
      365;
  const std::int64_t dayOfYear =
      dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
  // Months count from March: dayOfYear 306 gives mp 10, which is January 1, and the year below
  // then goes up by one.
  const std::int64_t mp = (5 * dayOfYear + 2) / 153;
  day = static_cast<int>(dayOfYear - (153 * mp + 2) / 5 + 1);
  month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  year = yearOfEra + era * 400 + (month <= 2 ? 1 : 0);
}

}  // namespace

std::int64_t UtcNowTicks() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  return kUnixEpochTicks +
         static_cast<std::int64_t>(now.tv_sec) * kTicksPerSecond +
         now.tv_nsec / 100;
}

std::int32_t LocalOffsetMinutes(std::int64_t localTicks) {
  const std::int64_t localSeconds =
      FloorDiv(localTicks - kUnixEpochTicks, kTicksPerSecond);
  const std::int64_t days = FloorDiv(localSeconds, kSecondsPerDay);
  const std::int64_t secondOfDay = localSeconds - days * kSecondsPerDay;
  std::int64_t year = 0;
  int month = 0, day = 0;
  CivilFromDays(days, year, month, day);

  tzset();
  tm local{};
  local.tm_year = static_cast<int>(year - 1900);
  local.tm_mon = month - 1;
  local.tm_mday = day;
  local.tm_hour = static_cast<int>(secondOfDay / 3600);
  local.tm_min = static_cast<int>(secondOfDay / 60 % 60);
  local.tm_sec = static_cast<int>(secondOfDay % 60);
  local.tm_isdst = -1;  // let the zone's rules decide
  const time_t instant = mktime(&local);
  tm resolved{};
  if (localtime_r(&instant, &resolved) == nullptr) return 0;
  // tm_gmtoff is in seconds east of UTC, so 19,800 becomes 330 minutes.
  return static_cast<std::int32_t>(resolved.tm_gmtoff / 60);
}

}  // namespace Keza::Platform
