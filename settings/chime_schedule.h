// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>

struct TimeOfDay {
  int hour;    // 0 to 23
  int minute;  // 0 to 59

  int minutes_of_day() const { return hour * 60 + minute; }
  bool operator==(const TimeOfDay&) const = default;
};

// When to chime: at the start time and every interval after it, up to the end time, daily.
struct ChimeSchedule {
  std::int64_t interval_minutes;  // at least 1; a number too large to hold saturates
  TimeOfDay start_time;
  TimeOfDay end_time;

  bool operator==(const ChimeSchedule&) const = default;
};
