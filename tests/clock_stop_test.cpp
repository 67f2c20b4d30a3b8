// SPDX-License-Identifier: MIT
// The real program stopped and continued, as a busy machine stalls it or a suspend stops it,
// with its clock set by libfaketime and its chimes recorded at a real PulseAudio sink.
#include <gtest/gtest.h>
#include <signal.h>

#include <thread>

#include "tests/support/child_process.h"
#include "tests/support/program_under_test.h"
#include "tests/support/sink_recorder.h"
#include "tests/support/sound_server.h"
#include "tests/support/time_zone.h"

namespace {

using namespace std::chrono_literals;

// A chime due every minute of the day.
constexpr const char* kEveryMinute =
    R"({"interval": "1", "start": "00:00", "end": "23:59", "enabled": true})";

constexpr const char* kSlowStart = "start-up took longer than the time left before the test acts";

class StoppedProgram : public testing::Test {
 protected:
  explicit StoppedProgram(int second) : clock(local_instant(2026, 6, 1, 7, 29, second)) {}

  void SetUp() override {
    auto environment = clock.environment();
    environment["TZ"] = "UTC";
    environment["SDL_AUDIODRIVER"] = "pulseaudio";
    environment["PULSE_SERVER"] = server.address();
    program = std::make_unique<ChildProcess>(install_program(folder, kEveryMinute), environment,
                                             folder.path());
    window = x.wait_viewable("Tolvane", 10s);
    ASSERT_TRUE(window);
  }
  void TearDown() override {
    if (window) x.send_delete_window(*window);
    EXPECT_EQ(program->wait(10s), 0) << program->standard_error();
    EXPECT_EQ(program->standard_output(), "");
  }

  // The real moment at which the program's clock reads 07:mm:ss.ms, and a wait for it.
  Instant real(int minute, int second, int millisecond) const {
    return clock.real(local_instant(2026, 6, 1, 7, minute, second, millisecond));
  }
  void wait_until(int minute, int second, int millisecond) const {
    std::this_thread::sleep_until(real(minute, second, millisecond));
  }
  // Whether the program is up before the moment at which a test first acts on it; its clock
  // starts far enough ahead of that moment for a slow start on a loaded machine.
  bool started_before(int minute, int second, int millisecond) const {
    return std::chrono::system_clock::now() < real(minute, second, millisecond);
  }

  const ScopedTimeZone utc{"UTC"};
  const PulseServer server;
  SinkRecorder recorder{server.address()};
  TempFolder folder;
  FakeClock clock;
  std::unique_ptr<ChildProcess> program;
  XWindowProbe x;
  std::optional<unsigned long> window;
};

class StalledAcrossSecondZero : public StoppedProgram {
 protected:
  StalledAcrossSecondZero() : StoppedProgram(45) {}
};

TEST_F(StalledAcrossSecondZero, TheMinuteStillChimesOnceLate) {
  ASSERT_TRUE(started_before(29, 59, 400)) << kSlowStart;
  wait_until(29, 59, 400);
  kill(program->pid(), SIGSTOP);
  wait_until(30, 1, 600);
  kill(program->pid(), SIGCONT);
  const auto onsets = recorder.wait_for_onsets(1, 10s);
  ASSERT_EQ(onsets.size(), 1u);
  // Heard once the program goes on, give or take the recorder's few milliseconds.
  EXPECT_GT(recorder.time_of(onsets[0]), real(30, 1, 600) - 20ms);
  EXPECT_LT(recorder.time_of(onsets[0]), real(30, 2, 500));
  wait_until(30, 5, 0);
  EXPECT_EQ(chime_onsets(recorder.left_samples()).size(), 1u) << "a minute chimes once";
}

class Suspended : public StoppedProgram {
 protected:
  Suspended() : StoppedProgram(40) {}
};

TEST_F(Suspended, ForOverAMinuteTheHandsAreRightAtOnceAndNoMinuteIsCaughtUp) {
  ASSERT_TRUE(started_before(29, 52, 300)) << kSlowStart;
  wait_until(29, 52, 300);
  kill(program->pid(), SIGSTOP);
  wait_until(31, 2, 300);
  kill(program->pid(), SIGCONT);
  const auto continued = std::chrono::steady_clock::now();
  // The second hand shows the program's time again within half a second.
  std::optional<int> shown;
  int expected = -1;
  while (std::chrono::steady_clock::now() - continued < 500ms) {
    expected = to_local_time(clock.now()).second;
    shown = second_hand_second(x, *window);
    if (shown == expected) break;
    std::this_thread::sleep_for(20ms);
  }
  EXPECT_EQ(shown, expected);
  wait_until(31, 6, 0);
  EXPECT_TRUE(chime_onsets(recorder.left_samples()).empty())
      << "neither 07:30, never read, nor 07:31, first read after the stop, chimes";
}

}  // namespace
