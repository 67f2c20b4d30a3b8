#include "clock/chime_decision.h"

bool chime_due(const LocalTime& now, std::int64_t interval, TimeOfDay start, TimeOfDay end,
               const std::optional<ChimeMinute>& last_chime_minute) {
  const int now_mins = now.hour * 60 + now.minute;
  if (now_mins < start.minutes_of_day() || now_mins > end.minutes_of_day()) return false;
  const std::int64_t elapsed = now_mins - start.minutes_of_day();
  return elapsed % interval == 0 && now.second == 0 && last_chime_minute != ChimeMinute::of(now);
}
