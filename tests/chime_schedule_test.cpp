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

// Drives the real clock and settings panel through simulated days and checks at which local times
// the player is asked for a chime. The clock reads its time from one variable of the fixture:
// tick_at sets it, empties the player's record and ticks once, and run repeats this for each
// simulated second and gathers the chimes. The clock remembers its last chime from one run to the
// next within a test, so tests that try several schedules move each to a day of its own.
struct Chime {
  int day, hour, minute, second;
  bool operator==(const Chime&) const = default;
};

// Must stay in the namespace of Chime, where the test library finds it by argument-dependent
// lookup to print times in failure messages.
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
    // The end is left out: a run of 1s from 07:00 ticks once, at 07:00:00.003, and the next run
    // can begin at 07:00:01 without repeating a second.
    for (auto offset = 0s; offset < length; offset += 1s) {
      tick_at(from + offset + 3ms);
      if (requested) {
        // Taken down to the whole second, which drops the 3 ms of the tick. A run without a chime
        // leaves the value of an earlier run in place.
        if (chimes.empty()) first_chime_at = std::chrono::floor<std::chrono::seconds>(now);
        const LocalTime t = to_local_time(now);
        chimes.push_back({t.day, t.hour, t.minute, t.second});
      }
    }
    return chimes;
  }
  // One tick at `instant`; what it asked of the player is in chimer.calls.
  void tick_at(Instant instant) {
    // The time has to be set before the tick, which reads it through the clock's callback, and the
    // record emptied so that it holds this tick's calls alone.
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
  // The entries change one after another, so a listener may see a mix of old and new values in
  // between; a test that counts calls has to empty the record afterwards.
  void set_entries(const char* interval, const char* start, const char* end) {
    settings.interval_var.set(interval);
    settings.start_var.set(start);
    settings.end_var.set(end);
  }
  // Runs the button's own command, as a click would.
  void toggle() { root.call({settings.toggle_btn, "invoke"}); }
  static Instant day(int d, int hour = 0, int minute = 0, int second = 0) {
    return local_instant(2026, 6, d, hour, minute, second);
  }

  // Members are built from top to bottom and destroyed in reverse. The zone comes first because
  // the next line turns a local time into an instant; the window, player and panel come before the
  // clock that is given them.
  ScopedTimeZone utc{"UTC"};
  // 03:00 lies outside the default window, so nothing is due while the fixture is being built.
  Instant now = day(1, 3);
  bool requested = false;
  Instant first_chime_at;
  TempFolder folder;
  tk::MainWindow root;
  RecordingPlayer chimer{now};
  SettingsPanel settings{root, settings_file_in(folder.path())};
  // Captures the fixture, not a copy of the time, so that each assignment to now moves the clock.
  AnalogueClock clock{root, &chimer, &settings, [this] { return now; }};
};

TEST_F(ChimeScheduleTest, DefaultsChimeTwentyOneTimesEveryDay) {
  // 07:00 to 17:00 is 600 minutes, 20 intervals of 30 and so 21 chimes a day.
  const auto chimes = run(day(1), 48h);
  ASSERT_EQ(chimes.size(), 42u);
  for (std::size_t i = 0; i < chimes.size(); ++i) {
    const int day_index = static_cast<int>(i / 21);
    // The last index, 41, gives the second day and 420 + 30 * 20 = 1020 minutes, which is 17:00.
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
    struct {
      int hour, minute;
    } first, last;
  };
  // Both ends count, so an interval of 1 gives 601 chimes. With 45, 600 minutes hold 13 whole
  // intervals: 14 chimes, the last 585 minutes in, at 16:45. The twenty-digit interval is beyond a
  // signed 64-bit number and must act as a very long one, leaving the start alone.
  const Row rows[] = {
      {"60", "07:00", "17:00", 11, {7, 0}, {17, 0}},
      {"1", "07:00", "17:00", 601, {7, 0}, {17, 0}},
      {"45", "07:00", "17:00", 14, {7, 0}, {16, 45}},
      {"700", "07:00", "17:00", 1, {7, 0}, {7, 0}},
      {"12345678901234567890", "07:00", "17:00", 1, {7, 0}, {7, 0}},
      {"30", "12:00", "12:00", 1, {12, 0}, {12, 0}},
      {"30", "07:10", "08:10", 3, {7, 10}, {8, 10}},
      {"15", "23:30", "23:59", 2, {23, 30}, {23, 45}},
  };
  // Each row on a day of its own, so that the last chime of the row before guards no minute.
  for (int d = 1; const Row& row : rows) {
    set_entries(row.interval, row.start, row.end);
    const auto chimes = run(day(d), 24h);
    // Stops the test on a wrong count, as front and back below must not be called on an empty
    // list.
    ASSERT_EQ(chimes.size(), row.count) << row.interval << " " << row.start;
    EXPECT_EQ(chimes.front(), (Chime{d, row.first.hour, row.first.minute, 0}))
        << row.interval << " " << row.start;
    EXPECT_EQ(chimes.back(), (Chime{d, row.last.hour, row.last.minute, 0}))
        << row.interval << " " << row.start;
    ++d;
    // One chime has no distance to a next one, and the condition also keeps the twenty-digit
    // interval away from atoi, which cannot hold it.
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
      {"three seconds before 07:00", day(1, 6, 59, 57), {}},
      {"before 07:15, which is not due", day(1, 7, 14, 59), {}},
      {"two seconds before 07:00", day(1, 6, 59, 58), {Asked::kGetReady}},
      {"a second before 07:00", day(1, 6, 59, 59), {Asked::kGetReady}},
      {"07:00", day(1, 7), {Asked::kChime}},
      {"a second after 07:00", day(1, 7, 0, 1), {}},
  };
  for (const Row& row : rows) {
    tick_at(row.at + 3ms);
    // What readies or plays a chime; a word that nothing is due readies nothing.
    std::vector<Asked> asked;
    for (const auto& call : chimer.calls) {
      if (call.asked != Asked::kCallOff) asked.push_back(call.asked);
    }
    EXPECT_EQ(asked, row.asked) << row.when;
  }
  const auto before = std::chrono::steady_clock::now();
  tick_at(day(1, 7, 29, 59) + 3ms);
  const auto after = std::chrono::steady_clock::now();
  ASSERT_EQ(chimer.calls.size(), 1u);
  // Readied for 07:30, 997 ms from the tick's own reading, whatever the tick did after it.
  EXPECT_GE(chimer.calls[0].due, before + 997ms);
  EXPECT_LE(chimer.calls[0].due, after + 997ms);
  EXPECT_EQ(chimer.calls[0].late_window, std::chrono::seconds(kLateChimeSeconds));
}

// A change of the settings, wired as start-up wires it, has the clock ask the schedule again
// about the second 0 at stake and tell the player only the verdict.
TEST_F(ChimeScheduleTest, AChangeTellsThePlayerWhetherTheSecondZeroAtStakeIsStillDue) {
  // Set here and not in the fixture, so that in the other tests a change of the entries reaches
  // the player only through the next tick.
  settings.on_schedule_change([this] { clock.recheck_schedule(); });
  struct Row {
    const char* when;
    Instant at;
    bool tick_at_zero_first;
    const char* interval;
    std::vector<Asked> asked;
  };
  // At 07:29:59.5 the second 0 at stake is 07:30, which 15 keeps due and 45 moves to 07:45. At
  // 07:30:00.002 it has just passed without its tick: while it is still due the player hears
  // nothing, so what was readied stands. Once the tick has asked for the chime, or later in the
  // minute, no second 0 is at stake and the answer is to call off.
  const Row rows[] = {
      {"07:29:59.5, nothing changed", day(1, 7, 29, 59) + 500ms, false, "30", {Asked::kGetReady}},
      {"07:29:59.5, still due", day(1, 7, 29, 59) + 500ms, false, "15", {Asked::kGetReady}},
      {"07:29:59.5, no longer due", day(1, 7, 29, 59) + 500ms, false, "45", {Asked::kCallOff}},
      {"07:29:59.5, invalid", day(1, 7, 29, 59) + 500ms, false, "", {Asked::kCallOff}},
      {"07:30:00.002, before the tick, still due", day(1, 7, 30) + 2ms, false, "30", {}},
      {"07:30:00.002, before the tick, no longer due",
       day(1, 7, 30) + 2ms,
       false,
       "45",
       {Asked::kCallOff}},
      {"07:30:00.5, after the tick asked for it",
       day(1, 7, 30) + 500ms,
       true,
       "30",
       {Asked::kCallOff}},
      {"07:30:10, in the middle of the minute", day(1, 7, 30, 10), false, "30", {Asked::kCallOff}},
  };
  for (int d = 1; const Row& row : rows) {
    // Each row on a day of its own, so that no row's chime guards another's minute.
    const Instant at = row.at + std::chrono::days(d++ - 1);
    set_entries("30", "07:00", "17:00");
    // 497 ms before 07:30:00.5 is 07:30:00.003, when the regular tick would come.
    if (row.tick_at_zero_first) tick_at(at - 497ms);
    now = at;
    // Drops the calls made by restoring the entries and by that tick, so that only the change
    // below is judged.
    chimer.calls.clear();
    // Some rows set the text that is already there; the first of them still expects a call.
    settings.interval_var.set(row.interval);
    std::vector<Asked> asked;
    for (const auto& call : chimer.calls) asked.push_back(call.asked);
    EXPECT_EQ(asked, row.asked) << row.when;
    EXPECT_EQ(settings.status_var.get(), "") << row.when << ": the status line waits for the tick";
  }
}

TEST_F(ChimeScheduleTest, SwitchedOnOrMendedAfterSecondZeroWaitsForTheNextDueMinute) {
  toggle();
  // Ticks through 07:00:00 with the chimes switched off, so 07:00 passes unheard.
  run(day(1, 6, 59, 50), 11s);
  toggle();
  // 07:00:01 is early enough for a late chime, but the minute has already been read at second 0,
  // so it must not stand in for it. The run ends with the tick at 07:29:59.
  EXPECT_TRUE(run(day(1, 7, 0, 1), 29min + 59s).empty());
  EXPECT_EQ(run(day(1, 7, 30), 1s), (std::vector<Chime>{{1, 7, 30, 0}}));

  // The same with an interval that is no number while 08:00 passes, mended a second later.
  set_entries("thirty", "07:00", "17:00");
  run(day(1, 7, 59, 59), 2s);
  set_entries("30", "07:00", "17:00");
  EXPECT_TRUE(run(day(1, 8, 0, 1), 29min + 59s).empty());
  EXPECT_EQ(run(day(1, 8, 30), 1s).size(), 1u);
}

TEST_F(ChimeScheduleTest, AMinuteIsAskedForOnceWhateverThePlayerDoesWithIt) {
  run(day(1, 6, 59, 50), 10s);
  tick_at(day(1, 7) + 3ms);
  // The recording player only notes the request, so the silence that follows comes from the
  // clock's own memory of the minute.
  EXPECT_TRUE(requested);
  // Whether the player played the chime or dropped it (as while the test button's chimes
  // play), no later tick of the minute asks again.
  EXPECT_TRUE(run(day(1, 7, 0, 1), 59s).empty());
  tick_at(day(1, 7, 30) + 3ms);
  EXPECT_TRUE(requested);
}

TEST_F(ChimeScheduleTest, ClockSetBackOrForward) {
  EXPECT_EQ(run(day(1, 7), 6s).size(), 1u);
  EXPECT_TRUE(run(day(1, 7), 1s).empty()) << "the last chimed minute read again";
  // This chime replaces 07:00 as the last one, which is why 07:00 can chime again in the next
  // line.
  EXPECT_EQ(run(day(1, 7, 30), 1s).size(), 1u);
  EXPECT_EQ(run(day(1, 7), 1s).size(), 1u) << "an earlier due minute read again";

  // The clock jumps from 07:00 past 07:30 and 08:00, and neither may be made up for. The run ends
  // at 09:00:09, just late enough to include 09:00.
  const auto chimes = run(day(1, 8, 15, 10), 45min);
  EXPECT_EQ(chimes, (std::vector<Chime>{{1, 8, 30, 0}, {1, 9, 0, 0}})) << "no catch-up";
}

TEST_F(ChimeScheduleTest, DaylightSavingDaysChimeOnWallClockMinutes) {
  // Takes over from the fixture's UTC and must stand before the local times below are turned into
  // instants.
  const ScopedTimeZone berlin("Europe/Berlin");
  set_entries("30", "01:00", "04:00");
  // The spring day skips 02:00 to 02:59; the autumn day has them twice.
  EXPECT_EQ(run(local_instant(2026, 3, 29, 0, 0, 0), 23h),
            (std::vector<Chime>{
                {29, 1, 0, 0}, {29, 1, 30, 0}, {29, 3, 0, 0}, {29, 3, 30, 0}, {29, 4, 0, 0}}));
  // This day lasts 25 hours. When 02:00 comes round again the last chime was 02:30, so the guard
  // against repeating a minute does not hold it back, nor 02:30 after it.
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
  // Local midnight here is 18:30 UTC of the day before, so the run crosses a UTC date while
  // staying within one local day.
  const Instant midnight = local_instant(2026, 6, 1, 0, 0, 0);
  const auto chimes = run(midnight, 24h);
  ASSERT_EQ(chimes.size(), 21u);
  EXPECT_EQ(chimes.front(), (Chime{1, 7, 0, 0}));
  EXPECT_EQ(chimes.back(), (Chime{1, 17, 0, 0}));
  // Local 07:00 is 01:30 in universal time.
  EXPECT_EQ(first_chime_at, midnight + 7h);
  // Unix time 0 is a full UTC hour, so half past an hour leaves 1800 of 3600 seconds. This shows
  // that the schedule follows local minutes and not UTC ones.
  EXPECT_EQ(std::chrono::system_clock::to_time_t(first_chime_at) % 3600, 1800);
}

}  // namespace
