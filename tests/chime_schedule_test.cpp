// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <cstdlib>
#include <thread>

#include "clock/analogue_clock.h"
#include "tests/support/recording_player.h"
#include "tests/support/temp_folder.h"
#include "tests/support/time_zone.h"

namespace {

using namespace std::chrono_literals;

struct Chime {
  int day, hour, minute, second;
  bool operator==(const Chime&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Chime& c) {
  return out << c.day << "@" << c.hour << ":" << c.minute << ":" << c.second;
}

using Asked = RecordingPlayer::Asked;

// The real clock and panel, with the time of day in the test's hands and a player that keeps
// what the clock asks of it.
class ChimeScheduleTest : public testing::Test {
 protected:
  // Ticks once a second, a few milliseconds into each second as the clock's timer does, and
  // returns the local times at which a chime was requested.
  std::vector<Chime> run(Instant from, std::chrono::seconds length) {
    std::vector<Chime> chimes;
    for (auto offset = 0s; offset < length; offset += 1s) {
      tick_at(from + offset + 3ms);
      if (requested) {
        if (chimes.empty()) first_chime_at = std::chrono::floor<std::chrono::seconds>(now);
        const LocalTime t = to_local_time(now);
        chimes.push_back({t.day, t.hour, t.minute, t.second});
      }
    }
    return chimes;
  }
  // One tick at `instant`; what it asked of the player is in chimer.calls.
  void tick_at(Instant instant) {
    now = instant;
    chimer.calls.clear();
    clock.tick();
    const auto chimes = chimer.of(Asked::kChime);
    requested = !chimes.empty();
    if (requested) {
      EXPECT_EQ(chimes.size(), 1u) << "one request a tick";
      EXPECT_EQ(chimes[0].times, 1) << "one chime a minute";
    }
  }
  void set_entries(const char* interval, const char* start, const char* end) {
    settings.interval_var.set(interval);
    settings.start_var.set(start);
    settings.end_var.set(end);
  }
  void toggle() { root.call({settings.toggle_btn, "invoke"}); }
  static Instant day(int d, int hour = 0, int minute = 0, int second = 0) {
    return local_instant(2026, 6, d, hour, minute, second);
  }

  ScopedTimeZone utc{"UTC"};
  Instant now = day(1, 3);
  bool requested = false;
  Instant first_chime_at;
  TempFolder folder;
  tk::MainWindow root;
  RecordingPlayer chimer{now};
  SettingsPanel settings{root, settings_file_in(folder.path())};
  AnalogueClock clock{root, &chimer, &settings, [this] { return now; }};
};

TEST_F(ChimeScheduleTest, DefaultsChimeTwentyOneTimesEveryDay) {
  const auto chimes = run(day(1), 48h);
  ASSERT_EQ(chimes.size(), 42u);
  for (std::size_t i = 0; i < chimes.size(); ++i) {
    const int day_index = static_cast<int>(i / 21);
    const int minutes = 7 * 60 + 30 * static_cast<int>(i % 21);
    EXPECT_EQ(chimes[i], (Chime{1 + day_index, minutes / 60, minutes % 60, 0}));
  }
}

TEST_F(ChimeScheduleTest, SchedulesOverAWholeDay) {
  struct Row {
    const char* interval;
    const char* start;
    const char* end;
    std::size_t count;
    Chime first, last;
  };
  const Row rows[] = {
      {"60", "07:00", "17:00", 11, {1, 7, 0, 0}, {1, 17, 0, 0}},
      {"1", "07:00", "17:00", 601, {1, 7, 0, 0}, {1, 17, 0, 0}},
      {"45", "07:00", "17:00", 14, {1, 7, 0, 0}, {1, 16, 45, 0}},
      {"700", "07:00", "17:00", 1, {1, 7, 0, 0}, {1, 7, 0, 0}},
      {"12345678901234567890", "07:00", "17:00", 1, {1, 7, 0, 0}, {1, 7, 0, 0}},
      {"30", "12:00", "12:00", 1, {1, 12, 0, 0}, {1, 12, 0, 0}},
      {"30", "07:10", "08:10", 3, {1, 7, 10, 0}, {1, 8, 10, 0}},
      {"15", "23:30", "23:59", 2, {1, 23, 30, 0}, {1, 23, 45, 0}},
  };
  for (const Row& row : rows) {
    set_entries(row.interval, row.start, row.end);
    clock.last_chime_minute.reset();
    const auto chimes = run(day(1), 24h);
    ASSERT_EQ(chimes.size(), row.count) << row.interval << " " << row.start;
    EXPECT_EQ(chimes.front(), row.first) << row.interval << " " << row.start;
    EXPECT_EQ(chimes.back(), row.last) << row.interval << " " << row.start;
    if (row.count > 1) {
      EXPECT_EQ(chimes[1].hour * 60 + chimes[1].minute - row.first.hour * 60 - row.first.minute,
                std::atoi(row.interval));
    }
  }
}

TEST_F(ChimeScheduleTest, StartAfterEndNeverChimesAndSaysNothing) {
  set_entries("30", "22:00", "06:00");
  EXPECT_TRUE(run(day(1), 24h).empty());
  EXPECT_EQ(settings.status_var.get(), "");
}

TEST_F(ChimeScheduleTest, TheTickReadiesThePlayerBeforeSecondZeroAndAsksForOneChime) {
  struct Row {
    const char* when;
    Instant at;
    std::vector<Asked> asked;
  };
  const Row rows[] = {
      {"three seconds before 07:00", day(1, 6, 59, 57), {Asked::kCallOff}},
      {"before 07:15, which is not due", day(1, 7, 14, 59), {Asked::kCallOff}},
      {"two seconds before 07:00", day(1, 6, 59, 58), {Asked::kGetReady}},
      {"a second before 07:00", day(1, 6, 59, 59), {Asked::kGetReady}},
      {"07:00", day(1, 7), {Asked::kChime}},
      {"a second after 07:00", day(1, 7, 0, 1), {Asked::kCallOff}},
  };
  for (const Row& row : rows) {
    tick_at(row.at + 3ms);
    std::vector<Asked> asked;
    for (const auto& call : chimer.calls) asked.push_back(call.asked);
    EXPECT_EQ(asked, row.asked) << row.when;
  }
  tick_at(day(1, 7, 29, 59) + 3ms);
  ASSERT_EQ(chimer.calls.size(), 1u);
  EXPECT_EQ(chimer.calls[0].ahead, 997ms) << "readied for 07:30, from the tick's reading";
  EXPECT_EQ(chimer.calls[0].late_window, std::chrono::seconds(kLateChimeSeconds));
}

TEST_F(ChimeScheduleTest, SwitchedOnOrMendedAfterSecondZeroWaitsForTheNextDueMinute) {
  toggle();
  run(day(1, 6, 59, 50), 11s);
  toggle();
  EXPECT_TRUE(run(day(1, 7, 0, 1), 29min + 59s).empty());
  EXPECT_EQ(run(day(1, 7, 30), 1s), (std::vector<Chime>{{1, 7, 30, 0}}));

  set_entries("thirty", "07:00", "17:00");
  run(day(1, 7, 59, 59), 2s);
  set_entries("30", "07:00", "17:00");
  EXPECT_TRUE(run(day(1, 8, 0, 1), 29min + 59s).empty());
  EXPECT_EQ(run(day(1, 8, 30), 1s).size(), 1u);
}

TEST_F(ChimeScheduleTest, AMinuteIsAskedForOnceWhateverThePlayerDoesWithIt) {
  run(day(1, 6, 59, 50), 10s);
  tick_at(day(1, 7) + 3ms);
  EXPECT_TRUE(requested);
  // A player busy with the test button drops the chime; the clock does not ask again.
  EXPECT_TRUE(run(day(1, 7, 0, 1), 59s).empty());
  tick_at(day(1, 7, 30) + 3ms);
  EXPECT_TRUE(requested);
}

TEST_F(ChimeScheduleTest, ClockSetBackOrForward) {
  EXPECT_EQ(run(day(1, 7), 6s).size(), 1u);
  EXPECT_TRUE(run(day(1, 7), 1s).empty()) << "the last chimed minute read again";
  EXPECT_EQ(run(day(1, 7, 30), 1s).size(), 1u);
  EXPECT_EQ(run(day(1, 7), 1s).size(), 1u) << "an earlier due minute read again";

  const auto chimes = run(day(1, 8, 15, 10), 45min);
  EXPECT_EQ(chimes, (std::vector<Chime>{{1, 8, 30, 0}, {1, 9, 0, 0}})) << "no catch-up";
}

TEST_F(ChimeScheduleTest, DaylightSavingDaysChimeOnWallClockMinutes) {
  const ScopedTimeZone berlin("Europe/Berlin");
  set_entries("30", "01:00", "04:00");
  // The spring day skips 02:00 to 02:59; the autumn day has them twice.
  EXPECT_EQ(run(local_instant(2026, 3, 29, 0, 0, 0), 23h),
            (std::vector<Chime>{
                {29, 1, 0, 0}, {29, 1, 30, 0}, {29, 3, 0, 0}, {29, 3, 30, 0}, {29, 4, 0, 0}}));
  EXPECT_EQ(run(local_instant(2026, 10, 25, 0, 0, 0), 25h), (std::vector<Chime>{{25, 1, 0, 0},
                                                                                {25, 1, 30, 0},
                                                                                {25, 2, 0, 0},
                                                                                {25, 2, 30, 0},
                                                                                {25, 2, 0, 0},
                                                                                {25, 2, 30, 0},
                                                                                {25, 3, 0, 0},
                                                                                {25, 3, 30, 0},
                                                                                {25, 4, 0, 0}}));
}

TEST_F(ChimeScheduleTest, AHalfHourZoneChimesOnItsOwnMinutes) {
  const ScopedTimeZone kolkata("Asia/Kolkata");
  const Instant midnight = local_instant(2026, 6, 1, 0, 0, 0);
  const auto chimes = run(midnight, 24h);
  ASSERT_EQ(chimes.size(), 21u);
  EXPECT_EQ(chimes.front(), (Chime{1, 7, 0, 0}));
  EXPECT_EQ(chimes.back(), (Chime{1, 17, 0, 0}));
  // Local 07:00 is 01:30 in universal time.
  EXPECT_EQ(first_chime_at, midnight + 7h);
  EXPECT_EQ(std::chrono::system_clock::to_time_t(first_chime_at) % 3600, 1800);
}

}  // namespace
