#include "clock/local_time.h"

#include <ctime>

namespace {

// Lands a tick safely inside the new second despite timer and scheduling jitter.
constexpr int kTickMarginMs = 5;
constexpr int kSecondMs = 1000;

}  // namespace

LocalTime to_local_time(Instant instant) {
  const std::time_t seconds =
      std::chrono::system_clock::to_time_t(std::chrono::floor<std::chrono::seconds>(instant));
  std::tm tm{};
  localtime_r(&seconds, &tm);
  return {tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec};
}

int tick_delay_ms(Instant instant) {
  const auto since_second = instant - std::chrono::floor<std::chrono::seconds>(instant);
  const auto into_second_ms =
      std::chrono::duration_cast<std::chrono::milliseconds>(since_second).count();
  return kSecondMs - static_cast<int>(into_second_ms) + kTickMarginMs;
}
