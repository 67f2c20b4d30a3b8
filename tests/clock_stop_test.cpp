// SPDX-License-Identifier: MIT
// The real program, or its sound server, stopped and continued, as a busy machine stalls it,
// a suspend stops it or a debugger holds it, with the program's clock set by libfaketime and
// its chimes recorded at a real PulseAudio sink.
#include <gtest/gtest.h>
#include <signal.h>

#include <thread>

#include "tests/support/child_process.h"
#include "tests/support/poll.h"
#include "tests/support/program_under_test.h"
#include "tests/support/sink_recorder.h"
#include "tests/support/sound_server.h"
#include "tests/support/time_zone.h"
#include "tests/support/xvfb.h"

namespace {

using namespace std::chrono_literals;

// A chime due every minute of the day.
constexpr const char* kEveryMinute =
    R"({"interval": "1", "start": "00:00", "end": "23:59", "enabled": true})";

constexpr const char* kSlowStart = "start-up took longer than the time left before the test acts";

// Checks every row at once, each on a thread of its own: each waits on the real clock, with a
// server, a display and a program of its own.
template <class Row, std::size_t N, class Check>
void check_at_once(const Row (&rows)[N], const Check& check) {
  std::vector<std::jthread> threads;
  for (const Row& row : rows) threads.emplace_back([&check, &row] { check(row); });
}

// The real program with its clock reading 07:29:`second` as it starts, on a display of its
// own. The test's time zone is to be UTC, as the program's is. Each test starts its clock at
// least 15 s before it first acts: all its rows start at once, and a sanitizer's build beside
// the other passes on two busy cores took longer than 7 s.
class StoppedProgram {
 public:
  explicit StoppedProgram(int second)
      : clock(local_instant(2026, 6, 1, 7, 29, second), folder.path() / "offset") {
    auto environment = clock.environment();
    environment["TZ"] = "UTC";
    environment["SDL_AUDIODRIVER"] = "pulseaudio";
    environment["PULSE_SERVER"] = server.address();
    environment["DISPLAY"] = display.display();
    program = std::make_unique<ChildProcess>(install_program(folder, kEveryMinute), environment,
                                             folder.path());
    window = x.wait_viewable("Tolvane", 10s);
  }
  ~StoppedProgram() {
    if (window) x.send_delete_window(*window);
    EXPECT_EQ(program->wait(10s), 0) << program->standard_error();
    EXPECT_EQ(program->standard_output(), expected_output);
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

  const PulseServer server;
  SinkRecorder recorder{server.address()};
  TempFolder folder;
  FakeClock clock;
  std::unique_ptr<ChildProcess> program;
  Xvfb display;
  XWindowProbe x{display.display()};
  std::optional<unsigned long> window;
  std::string expected_output;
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
  const ScopedTimeZone utc{"UTC"};
  check_at_once(rows, [](const Row& row) {
    SCOPED_TRACE(row.stop);
    StoppedProgram stopped(44);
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
      return;
    }
    ASSERT_EQ(onsets.size(), 1u) << "a minute chimes once";
    // Heard once the program goes on, give or take the recorder's few milliseconds.
    EXPECT_GT(stopped.recorder.time_of(onsets[0]), continued - 20ms);
    EXPECT_LT(stopped.recorder.time_of(onsets[0]), continued + 900ms);
  });
}

// A suspend stops the program and moves its clock on: here by 5 s of stop and a step of 65 s.
TEST(ClockStop, SuspendedForOverAMinuteTheHandsAreRightAtOnceAndNoMinuteIsCaughtUp) {
  const ScopedTimeZone utc{"UTC"};
  StoppedProgram stopped(37);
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

// A server stopped while a chime plays or opens its output leaves no chime to sound late when
// it goes on, drops what falls due meanwhile with one line, and the next due chime sounds.
TEST(ClockStop, AStoppedSoundServerDropsWhatFallsDueAndTheNextDueChimeSounds) {
  constexpr const char* kDropped = "Could not play chime: no sound server answered within 5 s\n";
  struct Row {
    const char* stop;
    // The program's time, 07:mm:ss.ms, at which the server stops for 10 s.
    int minute, second, millisecond;
    // What happens one second into the stop: the test chime pressed, or the program's clock
    // moved on by 57 s, so that 07:31 falls due while the server is stopped and the program's
    // clock has run 67 s when it goes on.
    bool press;
    bool step;
    std::vector<int> minutes_heard;
    const char* output;
  };
  const Row rows[] = {
      {"stopped in the 07:30 chime", 30, 0, 300, false, false, {30, 31}, ""},
      {"stopped in the 07:30 chime, past 07:31", 30, 0, 300, false, true, {30, 32}, kDropped},
      {"stopped as the 07:30 chime opens", 29, 57, 500, false, false, {31}, kDropped},
      {"stopped as the 07:30 chime opens, past 07:31", 29, 58, 500, false, true, {32}, kDropped},
      {"stopped with the test chime pressed", 30, 5, 0, true, false, {30, 31}, kDropped},
  };
  const ScopedTimeZone utc{"UTC"};
  check_at_once(rows, [&](const Row& row) {
    SCOPED_TRACE(row.stop);
    StoppedProgram stopped(42);
    stopped.expected_output = row.output;
    const Instant first_due = stopped.real(30, 0);
    ASSERT_TRUE(stopped.started_before(row.minute, row.second, row.millisecond)) << kSlowStart;
    stopped.wait_until(row.minute, row.second, row.millisecond);
    const Instant stop = std::chrono::system_clock::now();
    kill(stopped.server.pid(), SIGSTOP);
    std::this_thread::sleep_until(stop + 1s);
    if (row.press) click_test_button(stopped.x, *stopped.window);
    if (row.step) stopped.clock.step(57s);
    std::this_thread::sleep_until(stop + 10s);
    kill(stopped.server.pid(), SIGCONT);
    // Then on to three seconds before the next minute, which is due.
    const Instant read = stopped.clock.now();
    const auto next = std::chrono::floor<std::chrono::minutes>(read) + 1min;
    if (next - read > 3s) stopped.clock.step(next - 3s - read);
    const Instant next_due = stopped.clock.real(next);

    const auto onsets = stopped.recorder.wait_for_onsets(
        row.minutes_heard.size(), std::chrono::ceil<std::chrono::milliseconds>(
                                      next_due + 5s - std::chrono::system_clock::now()));
    ASSERT_EQ(onsets.size(), row.minutes_heard.size());
    for (std::size_t i = 0; i < onsets.size(); ++i) {
      SCOPED_TRACE(row.minutes_heard[i]);
      const Instant due = row.minutes_heard[i] == 30 ? first_due : next_due;
      EXPECT_GT(stopped.recorder.time_of(onsets[i]), due - 30ms);
      EXPECT_LT(stopped.recorder.time_of(onsets[i]), due + 100ms);
    }
  });
}

}  // namespace
