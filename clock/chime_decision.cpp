// SPDX-License-Identifier: MIT
#include "clock/chime_decision.h"

bool in_minute_before(Instant previous, Instant now, int now_second) {
  const Instant minute_start =
      std::chrono::floor<std::chrono::seconds>(now) - std::chrono::seconds(now_second);
  // At 10:05:03 the minute starts at 10:05:00, so a previous reading from 10:04:00 up to but
  // excluding 10:05:00 passes.
  return previous < minute_start && previous >= minute_start - std::chrono::minutes(1);
}

std::optional<Instant> coming_second_zero(Instant now, int now_second) {
  // Second 58 passes with 2 left; at second 0 the next one is 60 away, so nothing is returned.
  if (60 - now_second > kReadySeconds) return std::nullopt;
  return std::chrono::floor<std::chrono::seconds>(now) + std::chrono::seconds(60 - now_second);
}

bool chime_due(const LocalTime& now, std::int64_t interval, TimeOfDay start, TimeOfDay end,
               const std::optional<ChimeMinute>& last_chime_minute, bool after_minute_before) {
  const int now_mins = now.hour * 60 + now.minute;
  // A start later than the end lets no minute through, so a window cannot span midnight.
  if (now_mins < start.minutes_of_day() || now_mins > end.minutes_of_day()) return false;
  const std::int64_t elapsed = now_mins - start.minutes_of_day();
  const bool start_of_minute =
      now.second == 0 || (after_minute_before && now.second < kLateChimeSeconds);
  // The interval must not be zero. An empty last minute equals no minute, so it blocks nothing.
  return elapsed % interval == 0 && start_of_minute && last_chime_minute != ChimeMinute::of(now);
}
