// SPDX-License-Identifier: MIT
// The real program, or its sound server, stopped and continued, as a busy machine stalls it,
// a suspend stops it or a debugger holds it, with the program's clock set by libfaketime and
// its chimes recorded at a real PulseAudio sink.
#include <gtest/gtest.h>
#include <signal.h>

#include <thread>

#include "tests/support/poll.h"
#include "tests/support/program_under_test.h"
#include "tests/support/time_zone.h"
#include "tests/support/timed_program.h"

namespace {

using namespace std::chrono_literals;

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
    TimedProgram stopped(44);
    ASSERT_TRUE(stopped.started_before(at_7(29, 59, 500))) << kSlowStart;
    stopped.wait_until(at_7(29, 59, 500));
    kill(stopped.program->pid(), SIGSTOP);
    const Instant continued = stopped.real(at_7(29, 59, 500)) + row.length;
    std::this_thread::sleep_until(continued);
    kill(stopped.program->pid(), SIGCONT);
    // Until five seconds past the moment it went on: a chime that sounds at all sounds by then.
    ASSERT_TRUE(stopped.recorder.wait_until_recorded(continued + 5s, 10s));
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
  TimedProgram stopped(37);
  ASSERT_TRUE(stopped.started_before(at_7(29, 52, 300))) << kSlowStart;
  stopped.wait_until(at_7(29, 52, 300));
  kill(stopped.program->pid(), SIGSTOP);
  stopped.clock.step(65s);
  stopped.wait_until(at_7(31, 2, 300));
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
  ASSERT_TRUE(stopped.recorder.wait_until_recorded(stopped.real(at_7(31, 6)), 10s));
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
    TimedProgram stopped(42);
    stopped.expected_output = row.output;
    const Instant first_due = stopped.real(at_7(30, 0));
    ASSERT_TRUE(stopped.started_before(at_7(row.minute, row.second, row.millisecond)))
        << kSlowStart;
    stopped.wait_until(at_7(row.minute, row.second, row.millisecond));
    const Instant stop = std::chrono::system_clock::now();
    kill(stopped.pulse->pid(), SIGSTOP);
    std::this_thread::sleep_until(stop + 1s);
    if (row.press) click_test_button(stopped.x, *stopped.window);
    if (row.step) stopped.clock.step(57s);
    std::this_thread::sleep_until(stop + 10s);
    kill(stopped.pulse->pid(), SIGCONT);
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
