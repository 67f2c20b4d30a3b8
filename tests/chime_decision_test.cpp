#include "clock/chime_decision.h"

#include <gtest/gtest.h>

namespace {

constexpr TimeOfDay kStart{7, 0};
constexpr TimeOfDay kEnd{17, 0};

LocalTime at(int day, int hour, int minute, int second) {
  return {2026, 6, day, hour, minute, second};
}

TEST(ChimeDecision, DefaultScheduleThroughADay) {
  struct Row {
    LocalTime now;
    std::optional<ChimeMinute> last;
    bool due;
  };
  const auto last = [](int day, int hour, int minute) {
    return ChimeMinute{2026, 6, day, hour, minute};
  };
  const Row rows[] = {
      {at(1, 6, 59, 59), std::nullopt, false},
      {at(1, 7, 0, 0), std::nullopt, true},
      {at(1, 7, 0, 1), last(1, 7, 0), false},
      {at(1, 7, 15, 0), last(1, 7, 0), false},
      {at(1, 7, 30, 0), last(1, 7, 0), true},
      {at(1, 17, 0, 0), last(1, 16, 30), true},
      {at(1, 17, 30, 0), last(1, 17, 0), false},
      {at(2, 7, 0, 0), last(1, 17, 0), true},
      // Read a second time: only the very minute of the last chime is held back.
      {at(1, 7, 0, 0), last(1, 7, 0), false},
      {at(2, 7, 0, 0), last(1, 7, 0), true},
      {at(1, 7, 30, 0), last(1, 8, 0), true},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(chime_due(row.now, 30, kStart, kEnd, row.last), row.due)
        << row.now.day << " " << row.now.hour << ":" << row.now.minute << ":" << row.now.second;
  }
}

TEST(ChimeDecision, WindowEndsAndIntervals) {
  struct Row {
    std::int64_t interval;
    TimeOfDay start, end, now;
    bool due;
  };
  const Row rows[] = {
      {45, kStart, kEnd, {16, 45}, true},
      {45, kStart, kEnd, {17, 0}, false},
      {30, {7, 10}, kEnd, {7, 40}, true},
      {30, {7, 10}, kEnd, {8, 0}, false},
      {700, kStart, kEnd, {7, 0}, true},
      {700, kStart, kEnd, {18, 40}, false},
      {std::numeric_limits<std::int64_t>::max(), kStart, kEnd, {7, 0}, true},
      {std::numeric_limits<std::int64_t>::max(), kStart, kEnd, {7, 1}, false},
      {1, {22, 0}, {6, 0}, {23, 0}, false},
      {1, {22, 0}, {6, 0}, {5, 0}, false},
      {1, {12, 0}, {12, 0}, {12, 0}, true},
      {1, {0, 0}, {23, 59}, {23, 59}, true},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(chime_due(at(1, row.now.hour, row.now.minute, 0), row.interval, row.start, row.end,
                        std::nullopt),
              row.due)
        << "interval " << row.interval << " at " << row.now.hour << ":" << row.now.minute;
  }
}

}  // namespace
