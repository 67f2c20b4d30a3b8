// SPDX-License-Identifier: MIT
#include "settings/entry_text.h"

#include <limits>

namespace {

constexpr std::string_view kWhiteSpace = " \t\n\r\v\f";

std::string_view trimmed(std::string_view text) {
  const auto first = text.find_first_not_of(kWhiteSpace);
  // Blank text has to leave here, since substr throws when its start is npos.
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(kWhiteSpace) - first + 1);
}

}  // namespace

std::optional<std::int64_t> parse_whole_number(std::string_view text) {
  text = trimmed(text);
  const bool negative = !text.empty() && text.front() == '-';
  // Just one sign is taken off, so "+-5" and "- 5" fail at the digit loop, and a sign alone is
  // caught as empty below.
  if (!text.empty() && (text.front() == '-' || text.front() == '+')) text.remove_prefix(1);
  if (text.empty()) return std::nullopt;

  // The magnitude saturates one past the largest value, so that the smallest still fits.
  constexpr std::uint64_t kLimit = std::uint64_t{std::numeric_limits<std::int64_t>::max()} + 1;
  std::uint64_t magnitude = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    const auto digit = static_cast<std::uint64_t>(c - '0');
    // The test comes before the multiplication so that nothing wraps. After 922337203685477580, a
    // digit 8 lands exactly on kLimit, while a 9 exceeds the bound and is set to it. Later digits
    // keep it there, yet a later letter still fails the whole text.
    magnitude = magnitude > (kLimit - digit) / 10 ? kLimit : magnitude * 10 + digit;
  }
  // kLimit has no positive counterpart in 64 signed bits, so it is mapped to the smallest or
  // largest value instead of being cast and negated.
  if (negative)
    return magnitude == kLimit ? std::numeric_limits<std::int64_t>::min()
                               : -static_cast<std::int64_t>(magnitude);
  return magnitude == kLimit ? std::numeric_limits<std::int64_t>::max()
                             : static_cast<std::int64_t>(magnitude);
}

std::optional<std::int64_t> parse_interval(std::string_view text) {
  const auto minutes = parse_whole_number(text);
  if (!minutes || *minutes < 1) return std::nullopt;
  return minutes;
}

std::optional<ClockReading> parse_clock_reading(std::string_view text) {
  const auto colon = text.find(':');
  if (colon == std::string_view::npos) return std::nullopt;
  // Each side is trimmed by itself, so " 7 : 05 " reads as 7 and 5.
  const auto hour = parse_whole_number(text.substr(0, colon));
  const auto minute = parse_whole_number(text.substr(colon + 1));  // a second colon fails here
  if (!hour || !minute) return std::nullopt;
  return ClockReading{*hour, *minute};
}

std::optional<TimeOfDay> to_time_of_day(ClockReading reading) {
  // The range is checked in 64 bits before the casts to int, so a saturated number cannot shrink
  // into a valid hour; 24:00 is refused.
  if (reading.hour < 0 || reading.hour > 23 || reading.minute < 0 || reading.minute > 59) {
    return std::nullopt;
  }
  return TimeOfDay{static_cast<int>(reading.hour), static_cast<int>(reading.minute)};
}
