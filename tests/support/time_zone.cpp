// SPDX-License-Identifier: MIT
#include "tests/support/time_zone.h"

#include <cstdlib>
#include <ctime>

ScopedTimeZone::ScopedTimeZone(const std::string& zone) {
  // The value is copied before setenv, which may invalidate the pointer that getenv returned.
  if (const char* old = std::getenv("TZ")) _previous = old;
  setenv("TZ", zone.c_str(), 1);
  tzset();
}

ScopedTimeZone::~ScopedTimeZone() {
  // An unset TZ means the system's zone and an empty one UTC, so the two are restored differently.
  if (_previous) {
    setenv("TZ", _previous->c_str(), 1);
  } else {
    unsetenv("TZ");
  }
  tzset();
}

Instant local_instant(int year, int month, int day, int hour, int minute, int second,
                      int millisecond, int is_dst) {
  std::tm tm{};
  // tm counts years from 1900 and months from 0: June 2026 becomes 126 and 5.
  tm.tm_year = year - 1900;
  tm.tm_mon = month - 1;
  tm.tm_mday = day;
  tm.tm_hour = hour;
  tm.tm_min = minute;
  tm.tm_sec = second;
  tm.tm_isdst = is_dst;
  return std::chrono::system_clock::from_time_t(std::mktime(&tm)) +
         std::chrono::milliseconds(millisecond);
}
