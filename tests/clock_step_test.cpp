// SPDX-License-Identifier: MIT
// Steps of the wall clock while the real clock, panel and player run in the real event loop.
// This binary runs with libfaketime preloaded, which reads how far the wall clock stands from
// the real one from a file, at every reading; the monotonic clock stays the real one.
#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

#include "audio/chime_engine.h"
#include "clock/analogue_clock.h"
#include "tests/support/scoped_env.h"
#include "tests/support/silent_audio.h"
#include "tests/support/temp_folder.h"
#include "tests/support/time_zone.h"
#include "tests/support/wall_clock.h"
#include "tk/one_shot_timer.h"

namespace {

using namespace std::chrono_literals;
using SteadyClock = std::chrono::steady_clock;

TEST(ClockStep, TheHandsAndTheScheduleFollowAStepOfTheWallClockEitherWay) {
  const ScopedTimeZone utc("UTC");
  const SilentAudio silent;
  const Instant after_step = local_instant(2026, 6, 1, 7, 29, 58, 500);
  WallClock wall_clock;
  for (const auto step : {-1h, 1h}) {
    SCOPED_TRACE(step == 1h ? "a step forward" : "a step back");

    const TempFolder folder;
    struct Reading {
      Instant instant;
      SteadyClock::time_point at;
    };
    std::vector<Reading> readings;
    tk::MainWindow root;
    ChimeEngine chimer;
    SettingsPanel settings(root, settings_file_in(folder.path()));
    AnalogueClock clock(root, &chimer, &settings, [&readings] {
      readings.push_back({std::chrono::system_clock::now(), SteadyClock::now()});
      return readings.back().instant;
    });
    SteadyClock::time_point stepped;
    tk::OneShotTimer step_timer(root, [&] {
      wall_clock.set(std::chrono::system_clock::now() + step);
      stepped = SteadyClock::now();
    });
    tk::OneShotTimer stop(root, [&root] { root.call({"destroy", "."}); });
    // Set only now, so that however long the start took, the step comes a second later.
    wall_clock.set(after_step - step - 1s);
    step_timer.arm(1000);
    stop.arm(3600);
    root.run();

    const auto first_after = std::find_if(readings.begin(), readings.end(),
                                          [&](const Reading& r) { return r.at > stepped; });
    ASSERT_NE(first_after, readings.end()) << "no tick after the step";
    EXPECT_LT(first_after->at - stepped, 1100ms) << "the next tick came late";
    EXPECT_EQ(to_local_time(first_after->instant).hour, 7) << "and read the new time";
    EXPECT_EQ(clock.last_chime_minute(), (ChimeMinute{2026, 6, 1, 7, 30})) << "07:30 chimed";
  }
}

}  // namespace
