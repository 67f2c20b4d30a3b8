#pragma once

#include <cstdint>
#include <optional>

#include "clock/local_time.h"
#include "settings/chime_schedule.h"

// A minute of local time: the date, the hour and the minute.
struct ChimeMinute {
  int year;
  int month;
  int day;
  int hour;
  int minute;

  static ChimeMinute of(const LocalTime& time) {
    return {time.year, time.month, time.day, time.hour, time.minute};
  }
  bool operator==(const ChimeMinute&) const = default;
};

// Whether `now` is second 0 of a due minute: within the window, both ends included, a whole
// number of intervals after the start, and not the minute of the last scheduled chime.
bool chime_due(const LocalTime& now, std::int64_t interval, TimeOfDay start, TimeOfDay end,
               const std::optional<ChimeMinute>& last_chime_minute);
