// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <thread>

#include "tests/support/child_process.h"
#include "tests/support/poll.h"
#include "tests/support/program_under_test.h"
#include "tests/support/silent_audio.h"
#include "tests/support/sink_recorder.h"
#include "tests/support/sound_checks.h"
#include "tests/support/sound_server.h"
#include "tests/support/time_zone.h"

namespace {

using namespace std::chrono_literals;

// The program at a local time of the test's choosing, from which its clock then runs on.
ChildProcess::Environment at_time(const FakeClock& clock, ChildProcess::Environment audio) {
  auto environment = clock.environment();
  environment["TZ"] = "UTC";
  environment.merge(audio);
  return environment;
}

// The program's clock eight seconds before 07:30, which is due, far enough ahead for a slow
// start on a loaded machine, with its chimes recorded at a real PulseAudio sink.
struct BeforeADueMinute {
  ChildProcess::Environment environment() const {
    return at_time(clock, {{"SDL_AUDIODRIVER", "pulseaudio"}, {"PULSE_SERVER", server.address()}});
  }

  const ScopedTimeZone utc{"UTC"};
  const Instant due = local_instant(2026, 6, 1, 7, 30, 0);
  const PulseServer server;
  SinkRecorder recorder{server.address()};
  TempFolder folder;
  const FakeClock clock{due - 8s};
  XWindowProbe x;
};

TEST(EndToEnd, StartedJustBeforeADueMinuteItChimesOnceAtSecondZero) {
  BeforeADueMinute at;
  ChildProcess program(install_program(at.folder), at.environment(), at.folder.path());
  const auto window = at.x.wait_viewable("Tolvane", 10s);
  ASSERT_TRUE(window);
  ASSERT_LT(at.clock.now(), at.due) << "start-up took longer than the time left before the minute";
  ASSERT_EQ(at.recorder.wait_for_onsets(1, 20s).size(), 1u);
  // The rest of the minute's late window, in which a second chime would come.
  ASSERT_TRUE(at.recorder.wait_until_recorded(at.clock.real(at.due + 6s), 15s));
  at.x.send_delete_window(*window);
  ASSERT_EQ(program.wait(10s), 0);

  const auto onsets = chime_onsets(at.recorder.left_samples());
  ASSERT_EQ(onsets.size(), 1u) << "the minute chimes once";
  EXPECT_TRUE(sounds_whole(at.recorder.left_samples(), onsets[0]));
  // When the sink heard it, on the program's clock: just after second 0 of 07:30, give or take
  // the recorder's few milliseconds.
  const auto late = at.recorder.time_of(onsets[0]) - at.clock.real(at.due);
  EXPECT_GT(late, -20ms);
  EXPECT_LT(late, 300ms);
}

// The toggle calls the readied chime off before it saves: a save held up past second 0 by a
// slow disk (each fsync 1.5 s) lets no tone through.
TEST(EndToEnd, SwitchedOffJustBeforeADueMinuteDuringASlowSaveNothingSounds) {
  BeforeADueMinute at;
  ChildProcess slow_disk({"strace", "-f", "--seccomp-bpf", "-o", "/dev/null", "-e", "trace=fsync",
                          "-e", "inject=fsync:delay_enter=1500000", install_program(at.folder)},
                         at.environment(), at.folder.path());
  const auto window = at.x.wait_viewable("Tolvane", 10s);
  ASSERT_TRUE(window);
  ASSERT_EQ(toggle_colour(at.x, *window, kGreen1), kGreen1);
  ASSERT_LT(at.clock.now(), at.due - 1s)
      << "start-up took longer than the time left before the minute";
  std::this_thread::sleep_until(at.clock.real(at.due - 500ms));
  click_toggle(at.x, *window);
  // Past the minute's late window, in which a chime let through would come.
  ASSERT_TRUE(at.recorder.wait_until_recorded(at.clock.real(at.due + 6s), 15s));
  at.x.send_delete_window(*window);
  ASSERT_EQ(slow_disk.wait(20s), 0);
  EXPECT_EQ(read_file(at.folder.path() / "clock_settings.json"), kChimesOff);
  EXPECT_TRUE(chime_onsets(at.recorder.left_samples()).empty()) << "a chime sounded";
}

TEST(EndToEnd, SettingsSurviveARestart) {
  const ScopedTimeZone utc("UTC");
  const FakeClock noon(local_instant(2026, 6, 1, 12, 10, 0));
  TempFolder folder;
  const std::string program = install_program(folder);
  {
    ChildProcess first(program, at_time(noon, silent_audio()), folder.path());
    XWindowProbe x;
    const auto window = x.wait_viewable("Tolvane", 10s);
    ASSERT_TRUE(window);
    ASSERT_EQ(toggle_colour(x, *window, kGreen1), kGreen1);
    click_toggle(x, *window);
    ASSERT_EQ(toggle_colour(x, *window, kGray40), kGray40);
    x.send_delete_window(*window);
    ASSERT_EQ(first.wait(10s), 0);
  }
  EXPECT_EQ(read_file(folder.path() / "clock_settings.json"), kChimesOff);

  ChildProcess second(program, at_time(noon, silent_audio()), folder.path());
  XWindowProbe x;
  const auto window = x.wait_viewable("Tolvane", 10s);
  ASSERT_TRUE(window);
  EXPECT_EQ(toggle_colour(x, *window, kGray40), kGray40);
  x.send_delete_window(*window);
  EXPECT_EQ(second.wait(10s), 0);
}

TEST(EndToEnd, AnInvalidStoredIntervalShowsItsMessageFromTheFirstFrame) {
  const ScopedTimeZone utc("UTC");
  RunningClock clock(R"({"interval": "0"})",
                     at_time(FakeClock(local_instant(2026, 6, 1, 12, 10, 0)), silent_audio()));
  // The first frame already holds the message: wait only for the strip to be drawn.
  ASSERT_EQ(toggle_colour(clock.x, clock.window, kGreen1), kGreen1);
  wait_for_strip(clock.x, clock.window);
  EXPECT_TRUE(strip_shows_yellow(clock.x, clock.window));
  EXPECT_EQ(clock.close(), 0);
  EXPECT_EQ(clock.program.standard_output(), "");
}

}  // namespace
