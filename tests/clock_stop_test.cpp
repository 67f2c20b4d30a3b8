// SPDX-License-Identifier: MIT
// The real program stopped and continued, as a busy machine stalls it or a suspend stops it,
// with its clock set by libfaketime and its chimes recorded at a real PulseAudio sink.
#include <gtest/gtest.h>
#include <signal.h>

#include <thread>

#include "tests/support/child_process.h"
#include "tests/support/poll.h"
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

// The real program with its clock reading 07:29:`second` as it starts.
class StoppedProgram {
 public:
  explicit StoppedProgram(int second)
      : clock(local_instant(2026, 6, 1, 7, 29, second), folder.path() / "offset") {
    auto environment = clock.environment();
    environment["TZ"] = "UTC";
    environment["SDL_AUDIODRIVER"] = "pulseaudio";
    environment["PULSE_SERVER"] = server.address();
    program = std::make_unique<ChildProcess>(install_program(folder, kEveryMinute), environment,
                                             folder.path());
    window = x.wait_viewable("Tolvane", 10s);
  }
  ~StoppedProgram() {
    if (window) x.send_delete_window(*window);
    EXPECT_EQ(program->wait(10s), 0) << program->standard_error();
    EXPECT_EQ(program->standard_output(), "");
  }

  // The real moment at which the program's clock reads 07:mm:ss.ms, and a wait for it.
  Instant real(int minute, int second, int millisecond = 0) const {
    return clock.real(local_instant(2026, 6, 1, 7, minute, second, millisecond));
  }
  void wait_until(int minute, int second, int millisecond = 0) const {
    std::this_thread::sleep_until(real(minute, second, millisecond));
  }
  // Whether the program is up before the moment at which a test first acts on it; its clock
  // starts far enough ahead of that moment for a slow start on a loaded machine.
  bool started_before(int minute, int second, int millisecond) const {
    return window && std::chrono::system_clock::now() < real(minute, second, millisecond);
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

TEST(ClockStop, StoppedJustBeforeADueMinuteItChimesOnlyWithinTheMinutesFirstSeconds) {
  struct Row {
    const char* stop;
    std::chrono::milliseconds length;
    bool chimes;
  };
  const Row rows[] = {
      {"stopped at 59.5 for 3 s: the minute chimes once, late", 3000ms, true},
      {"stopped at 59.5 for 10 s: past the late window, nothing", 10000ms, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.stop);
    StoppedProgram stopped(53);
    ASSERT_TRUE(stopped.started_before(29, 59, 500)) << kSlowStart;
    stopped.wait_until(29, 59, 500);
    kill(stopped.program->pid(), SIGSTOP);
    const Instant continued = stopped.real(29, 59, 500) + row.length;
    std::this_thread::sleep_until(continued);
    kill(stopped.program->pid(), SIGCONT);
    // Until five seconds past the moment it went on: a chime that sounds at all sounds by then.
    poll_until([&] { return std::chrono::system_clock::now() > continued + 5s; }, 10s, 50ms);
    const auto onsets = chime_onsets(stopped.recorder.left_samples());
    if (!row.chimes) {
      EXPECT_TRUE(onsets.empty()) << "a chime " << onsets.size() << " times";
      continue;
    }
    ASSERT_EQ(onsets.size(), 1u) << "a minute chimes once";
    // Heard once the program goes on, give or take the recorder's few milliseconds.
    EXPECT_GT(stopped.recorder.time_of(onsets[0]), continued - 20ms);
    EXPECT_LT(stopped.recorder.time_of(onsets[0]), continued + 900ms);
  }
}

// A suspend stops the program and moves its clock on: here by 5 s of stop and a step of 65 s.
TEST(ClockStop, SuspendedForOverAMinuteTheHandsAreRightAtOnceAndNoMinuteIsCaughtUp) {
  StoppedProgram stopped(46);
  ASSERT_TRUE(stopped.started_before(29, 52, 300)) << kSlowStart;
  stopped.wait_until(29, 52, 300);
  kill(stopped.program->pid(), SIGSTOP);
  stopped.clock.step(65s);
  stopped.wait_until(31, 2, 300);
  kill(stopped.program->pid(), SIGCONT);
  // The second hand shows the program's time again within half a second.
  std::optional<int> shown;
  int expected = -1;
  const auto right = [&] {
    expected = to_local_time(stopped.clock.now()).second;
    shown = second_hand_second(stopped.x, *stopped.window);
    return shown == expected;
  };
  EXPECT_TRUE(poll_until(right, 500ms, 20ms))
      << "shows " << shown.value_or(-1) << ", not " << expected;
  stopped.wait_until(31, 6);
  EXPECT_TRUE(chime_onsets(stopped.recorder.left_samples()).empty())
      << "neither 07:30, never read, nor 07:31, first read after the stop, chimes";
}

}  // namespace
