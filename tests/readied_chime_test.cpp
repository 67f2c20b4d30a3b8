// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <algorithm>

#include "clock/analogue_clock.h"
#include "tests/support/idle_player.h"
#include "tests/support/poll.h"
#include "tests/support/program_under_test.h"
#include "tests/support/sink_recorder.h"
#include "tests/support/sound_server.h"
#include "tests/support/temp_folder.h"
#include "tests/support/time_zone.h"
#include "tk/one_shot_timer.h"

namespace {

using namespace std::chrono_literals;
using SystemClock = std::chrono::system_clock;

// The real clock, panel and player on a recorded PulseAudio server, with the time of day moved
// by whole seconds so that the event loop's ticks come at 06:59:57, 58, 59 and 07:00, a minute
// that the settings at their defaults chime.
class ReadiedChimeTest : public testing::Test {
 protected:
  // Runs the event loop until 07:00:01, with `at_59_5` run half a second before 07:00.
  void run_past_seven(const std::function<void()>& at_59_5) {
    tk::OneShotTimer act(root, at_59_5);
    act.arm(static_cast<int>((seven - 500ms - now()) / 1ms));
    tk::OneShotTimer end(root, [this] { root.call({"destroy", "."}); });
    end.arm(static_cast<int>((seven + 1s - now()) / 1ms));
    root.run();
  }
  Instant now() const { return SystemClock::now() + offset; }

  // The frames of the recording that are not silent.
  std::size_t frames_heard() const {
    const auto samples = recorder.left_samples();
    return static_cast<std::size_t>(
        std::count_if(samples.begin(), samples.end(), [](int sample) { return sample != 0; }));
  }

  PulseServer server;
  PlayerEnvironment environment{server.address()};
  SinkRecorder recorder{server.address()};
  ScopedTimeZone utc{"UTC"};
  const Instant seven = local_instant(2026, 6, 1, 7, 0, 0);
  const SystemClock::duration offset =
      seven - 3s - std::chrono::floor<std::chrono::seconds>(SystemClock::now());
  TempFolder folder;
  tk::MainWindow root;
  ChimeEngine chimer;
  SettingsPanel settings{root, settings_file_in(folder.path())};
  AnalogueClock clock{root, &chimer, &settings, [this] { return now(); }};
};

TEST_F(ReadiedChimeTest, AChimeReadiedBeforeSecondZeroSoundsWhole) {
  bool readied = false;
  run_past_seven([&] { readied = chimer.chiming(); });
  EXPECT_TRUE(readied) << "the player was idle half a second before 07:00";
  const auto onsets = recorder.wait_for_onsets(1, 5s);
  ASSERT_EQ(onsets.size(), 1u);
  EXPECT_EQ(frames_off_tone(recorder.left_samples(), onsets[0]), 0u);
  EXPECT_TRUE(wait_until_idle(chimer));
}

TEST_F(ReadiedChimeTest, ChimesSwitchedOffBeforeSecondZeroHaltTheReadiedChime) {
  run_past_seven([this] { root.call({settings.toggle_btn, "invoke"}); });
  EXPECT_TRUE(wait_until_idle(chimer));
  // What the server held, on its way to the sink: 200 ms more of the recording.
  const std::size_t recorded = recorder.left_samples().size();
  poll_until([&] { return recorder.left_samples().size() >= recorded + 8820; }, 5s);
  // At most what the server held when the tick at 07:00 called it off, which comes the later
  // on a loaded machine: a tenth of the 500 ms.
  EXPECT_LT(frames_heard(), 4410u);
}

}  // namespace
