// SPDX-License-Identifier: MIT
#pragma once

#include <optional>
#include <string>

#include "clock/local_time.h"

// Sets TZ for the scope of a test and restores the previous zone afterwards.
class ScopedTimeZone {
 public:
  explicit ScopedTimeZone(const std::string& zone);
  ScopedTimeZone(const ScopedTimeZone&) = delete;
  ScopedTimeZone& operator=(const ScopedTimeZone&) = delete;
  ~ScopedTimeZone();

 private:
  std::optional<std::string> _previous;
};

// The instant at which the local wall clock reads the given time; `is_dst` picks one reading
// of an hour that occurs twice (-1 lets the C library choose).
Instant local_instant(int year, int month, int day, int hour, int minute, int second,
                      int millisecond = 0, int is_dst = -1);
