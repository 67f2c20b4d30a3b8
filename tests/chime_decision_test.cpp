// SPDX-License-Identifier: MIT
#include "clock/chime_decision.h"

#include <gtest/gtest.h>

namespace {

// Checks the chime decision on hand-made readings, so no clock runs and no test waits. Each test
// walks a table of rows, passes a row's values to the function under test and compares the answer
// with the row's last field. The expectations do not stop the loop, so one run reports each
// failing row, named by the text streamed after it. The window used in most rows runs from 07:00
// to 17:00, both ends included.
constexpr TimeOfDay kStart{7, 0};
constexpr TimeOfDay kEnd{17, 0};

// Year and month are fixed to those of the ChimeMinute values below, so a reading and a last chime
// are the same minute exactly when day, hour and minute agree.
LocalTime at(int day, int hour, int minute, int second) {
  return {2026, 6, day, hour, minute, second};
}

// Second 0 of 07:30 UTC on 2026-06-01.
const Instant kHalfPastSeven = std::chrono::sys_days(std::chrono::June / 1 / 2026) +
                               std::chrono::hours(7) + std::chrono::minutes(30);

TEST(ChimeDecision, DefaultScheduleThroughADay) {
  struct Row {
    LocalTime now;
    std::optional<ChimeMinute> last;
    bool due;
  };
  const auto last = [](int day, int hour, int minute) {
    return ChimeMinute{2026, 6, day, hour, minute};
  };
  // With 30 minutes from 07:00, 07:15 is 15 minutes in and no multiple. 17:00 is 600 minutes in,
  // 20 intervals, and still due; 17:30 is 21 intervals but past the end.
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
    // The final false says that no reading fell in the minute before, so only second 0 can be due
    // here.
    EXPECT_EQ(chime_due(row.now, 30, kStart, kEnd, row.last, false), row.due)
        << row.now.day << " " << row.now.hour << ":" << row.now.minute << ":" << row.now.second;
  }
}

TEST(ChimeDecision, WindowEndsAndIntervals) {
  struct Row {
    std::int64_t interval;
    TimeOfDay start, end, now;
    bool due;
  };
  // Intervals count from the start, not from the full hour: from 07:10, 07:40 is due and 08:00, 50
  // minutes in, is not. 16:45 is 13 times 45 minutes after 07:00. 18:40 is exactly 700 minutes in
  // but past the end. The largest interval leaves only the start itself, and must not overflow on
  // the way. A window from 22:00 to 06:00 does not wrap round midnight; its interval of 1 rules
  // out the interval as the cause.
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
    // Second 0 and no last chime leave the window and the interval alone to decide.
    EXPECT_EQ(chime_due(at(1, row.now.hour, row.now.minute, 0), row.interval, row.start, row.end,
                        std::nullopt, false),
              row.due)
        << "interval " << row.interval << " at " << row.now.hour << ":" << row.now.minute;
  }
}

TEST(ChimeDecision, ALateFirstReadingStandsInForSecondZeroOnlyAfterOneInTheMinuteBefore) {
  struct Row {
    int second;
    bool after_minute_before;
    std::optional<ChimeMinute> last;
    bool due;
  };
  const ChimeMinute this_minute{2026, 6, 1, 7, 30};
  // 07:30 is due by the schedule in each row, so the second, the reading before and the last chime
  // make the difference. Second 4 is the last one accepted.
  const Row rows[] = {
      {0, false, std::nullopt, true},
      {1, true, std::nullopt, true},  // the ticks around second 0 came late
      {4, true, std::nullopt, true},
      {5, true, std::nullopt, false},   // too late in the minute
      {1, false, std::nullopt, false},  // switched on after second 0, or after a step
      {2, true, this_minute, false},    // a minute never chimes twice
  };
  for (const Row& row : rows) {
    EXPECT_EQ(
        chime_due(at(1, 7, 30, row.second), 30, kStart, kEnd, row.last, row.after_minute_before),
        row.due)
        << "second " << row.second << (row.after_minute_before ? " after the minute before" : "");
  }
}

TEST(ChimeDecision, TheMinuteBeforeIsTheWholeMinuteBeforeThisOne) {
  using std::chrono::milliseconds;
  const Instant minute = kHalfPastSeven;
  struct Row {
    int previous_ms;  // from second 0 of this minute
    int now_ms;
    bool in_minute_before;
  };
  const Row rows[] = {
      {-600, 1600, true},    // a stall across second 0
      {-60000, 1600, true},  // the first moment of the minute before
      {-60001, 1600, false},        {-1, 4999, true}, {5, 1600, false},  // already in this minute
      {-3600000, 1600, false},       // a step forward, or a suspend
      {3600000 - 600, 1600, false},  // a step back
  };
  for (const Row& row : rows) {
    const Instant now = minute + milliseconds(row.now_ms);
    // The second of the minute is passed beside the instant, cut down to whole seconds: 1600 ms
    // gives 1 and 4999 ms gives 4.
    EXPECT_EQ(in_minute_before(minute + milliseconds(row.previous_ms), now, row.now_ms / 1000),
              row.in_minute_before)
        << row.previous_ms << " then " << row.now_ms;
  }
}

TEST(ChimeDecision, TheComingSecondZeroIsKnownOnlyInTheLastTwoSeconds) {
  using std::chrono::milliseconds;
  const Instant minute = kHalfPastSeven;
  struct Row {
    int now_ms;  // from second 0 of this minute
    std::optional<Instant> coming;
  };
  // 57999 ms is still second 57, one millisecond too early. 58003 and 59999 ms must both give the
  // exact minute, without their milliseconds.
  const Row rows[] = {
      {57999, std::nullopt},
      {58003, minute + std::chrono::minutes(1)},
      {59999, minute + std::chrono::minutes(1)},
      {3, std::nullopt},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(coming_second_zero(minute + milliseconds(row.now_ms), row.now_ms / 1000 % 60),
              row.coming)
        << row.now_ms;
  }
}

}  // namespace
