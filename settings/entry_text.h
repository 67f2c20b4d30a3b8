// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "settings/chime_schedule.h"

// What the settings entries mean. Only ASCII digits in base 10 count, with optional white
// space around an optional sign; a number too large for 64 bits saturates.
std::optional<std::int64_t> parse_whole_number(std::string_view text);

// An interval of at least one minute.
std::optional<std::int64_t> parse_interval(std::string_view text);

// Hour and minute as written around the text's one colon, not yet checked for range.
struct ClockReading {
  std::int64_t hour;
  std::int64_t minute;
};
std::optional<ClockReading> parse_clock_reading(std::string_view text);

// The reading as a time of day, if both numbers are in range.
std::optional<TimeOfDay> to_time_of_day(ClockReading reading);
