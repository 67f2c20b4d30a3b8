// SPDX-License-Identifier: MIT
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

// How late in its minute a reading may still stand in for a second 0 that no tick read.
constexpr int kLateChimeSeconds = 5;

// How many seconds before a second 0 the tick readies the player for a chime that may fall
// due then: time to open the output and learn how long the sound takes to reach the sink.
constexpr int kReadySeconds = 2;

// The second 0 that follows `now`, if it is at most kReadySeconds away; `now_second` is how
// far `now` is into its minute.
std::optional<Instant> coming_second_zero(Instant now, int now_second);

// Whether `previous`, the tick's reading before `now`, lay in the minute just before the one
// `now` is in; `now_second` is how far `now` is into its minute.
bool in_minute_before(Instant previous, Instant now, int now_second);

// Whether a chime is due at `now`: within the window, both ends included, a whole number of
// intervals after the start, not the minute of the last scheduled chime, and at second 0. When
// the ticks around second 0 came late, so that none read it, the first reading of the minute
// stands in for it if it is within the minute's first seconds and `after_minute_before` says
// the reading before it was in the minute just before.
bool chime_due(const LocalTime& now, std::int64_t interval, TimeOfDay start, TimeOfDay end,
               const std::optional<ChimeMinute>& last_chime_minute, bool after_minute_before);
