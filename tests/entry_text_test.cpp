// SPDX-License-Identifier: MIT
#include "settings/entry_text.h"

#include <gtest/gtest.h>

#include <limits>

namespace {

// Each table feeds texts to the settings parsers and compares the result with an expected value or
// std::nullopt, putting the text in the failure message. Intervals and whole numbers go through
// one call, while a clock time takes two: parse_clock_reading splits the text, then to_time_of_day
// turns the reading into a time or refuses it.
constexpr auto kLargest = std::numeric_limits<std::int64_t>::max();

TEST(EntryText, IntervalTexts) {
  struct Row {
    const char* text;
    std::optional<std::int64_t> minutes;
  };
  // An interval is ASCII digits with an optional sign and white space around them, and must be at
  // least 1. Numbers past the 64-bit range become kLargest, so 9223372036854775808 reads the same
  // as 9223372036854775807.
  const Row rows[] = {
      {"30", 30},
      {"030", 30},
      {"+30", 30},
      {"  30", 30},
      {"30  ", 30},
      {"\t\n\r\v\f30\f\v\r\n\t", 30},
      {"1", 1},
      {"12345678901234567890", kLargest},
      {"9223372036854775807", kLargest},
      {"9223372036854775808", kLargest},
      {"0", std::nullopt},
      {"-0", std::nullopt},
      {"-5", std::nullopt},
      {"-12345678901234567890", std::nullopt},
      {"30.0", std::nullopt},
      {"1e2", std::nullopt},
      {"0x1E", std::nullopt},
      {"3 0", std::nullopt},
      {"3_0", std::nullopt},
      {"thirty", std::nullopt},
      {"", std::nullopt},
      {"   ", std::nullopt},
      {"+", std::nullopt},
      {"- 5", std::nullopt},
      {"+-5", std::nullopt},
      {"30,0", std::nullopt},
      {"\xd9\xa3", std::nullopt},      // ARABIC-INDIC DIGIT THREE
      {"\xef\xbc\x93", std::nullopt},  // FULLWIDTH DIGIT THREE
      {"30\xc2\xa0", std::nullopt},    // a no-break space is not white space here
  };
  for (const Row& row : rows) {
    EXPECT_EQ(parse_interval(row.text), row.minutes) << "'" << row.text << "'";
  }
  // The length of 3 is given because a plain C string would end at the NUL and read as a valid
  // "30".
  EXPECT_EQ(parse_interval(std::string_view("30\0", 3)), std::nullopt) << "an embedded NUL";
}

TEST(EntryText, WholeNumbersSaturateBothWays) {
  EXPECT_EQ(parse_whole_number("-0"), 0);
  // This is exactly the lowest value, while the next row lies far below it and must stop at the
  // same number.
  EXPECT_EQ(parse_whole_number("-9223372036854775808"), std::numeric_limits<std::int64_t>::min());
  EXPECT_EQ(parse_whole_number("-99999999999999999999"), std::numeric_limits<std::int64_t>::min());
  EXPECT_EQ(parse_whole_number("-9223372036854775807"), -kLargest);
  EXPECT_EQ(parse_whole_number("00000000000000000000000000042"), 42);
}

TEST(EntryText, TimeTexts) {
  struct Row {
    const char* text;
    std::optional<TimeOfDay> time;
  };
  const Row rows[] = {
      {"07:00", TimeOfDay{7, 0}},   {"7:00", TimeOfDay{7, 0}},
      {"7:0", TimeOfDay{7, 0}},     {"7:5", TimeOfDay{7, 5}},
      {"7 : 5", TimeOfDay{7, 5}},   {" 7:5 ", TimeOfDay{7, 5}},
      {"+7:+30", TimeOfDay{7, 30}}, {"0:0", TimeOfDay{0, 0}},
      {"23:59", TimeOfDay{23, 59}}, {"007:0030", TimeOfDay{7, 30}},
      {"-0:-0", TimeOfDay{0, 0}},   {"24:00", std::nullopt},
      {"12:60", std::nullopt},      {"-1:30", std::nullopt},
      {"730", std::nullopt},        {"07.00", std::nullopt},
      {"07:00:00", std::nullopt},   {"7:", std::nullopt},
      {":30", std::nullopt},        {"", std::nullopt},
      {":", std::nullopt},          {"7:xx", std::nullopt},
      {"7::30", std::nullopt},      {"99999999999999999999:00", std::nullopt},
  };
  for (const Row& row : rows) {
    // A refusal by either step ends as std::nullopt, so the rows do not tell a malformed "7:" from
    // an out-of-range "24:00".
    const auto reading = parse_clock_reading(row.text);
    const auto time = reading ? to_time_of_day(*reading) : std::nullopt;
    EXPECT_EQ(time, row.time) << "'" << row.text << "'";
  }
}

}  // namespace
