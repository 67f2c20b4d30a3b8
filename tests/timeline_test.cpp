// SPDX-License-Identifier: MIT
// A press, a keystroke and a due chime in the same moment, through the real program on PulseAudio
// and on PipeWire as Debian ships it: its clock set by libfaketime and moved on to a few seconds
// before a due minute for each run, its chimes recorded at the sink.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <thread>

#include "tests/support/poll.h"
#include "tests/support/program_under_test.h"
#include "tests/support/sound_checks.h"
#include "tests/support/time_zone.h"
#include "tests/support/timed_program.h"

namespace {

using namespace std::chrono_literals;
using Server = TimedProgram::Server;

const Server kServers[] = {Server::kPulseAudio, Server::kPipeWire};

const char* server_name(Server server) {
  return server == Server::kPipeWire ? "PipeWire" : "PulseAudio";
}

double ms(std::chrono::system_clock::duration duration) {
  return std::chrono::duration<double, std::milli>(duration).count();
}

// Whether the sink's recording of `program` reaches the real moment `real`, waiting for it.
testing::AssertionResult recorded_until(const TimedProgram& program, Instant real) {
  if (program.recorder.wait_until_recorded(real, 20s)) return testing::AssertionSuccess();
  return testing::AssertionFailure() << "the recording stopped before the end of the span";
}

// Checks each row once on each server, the servers at once: each row at a due minute of its own
// from 07:30 on, the program's clock moved on to `lead` before it.
template <class Row, std::size_t N, class Check>
void each_row_at_its_minute(const Row (&rows)[N], Instant::duration lead, const Check& check) {
  check_at_once(kServers, [&](Server server) {
    SCOPED_TRACE(server_name(server));
    TimedProgram program(45, server);
    ASSERT_TRUE(program.started_before(at_7(29, 56))) << kSlowStart;
    for (std::size_t run = 0; run < N; ++run) {
      SCOPED_TRACE(rows[run].what);
      const Instant due = at_7(30 + static_cast<int>(run), 0);
      if (run > 0) program.step_to(due - lead);
      check(program, rows[run], due);
    }
  });
}

// A press around a due minute, each row once on each server: its three chimes a second apart,
// and the due chime on the second unless it would fall inside them.
TEST(Timeline, APressAroundADueMinuteCostsNeitherItsChimesNorTheDueOne) {
  struct Row {
    const char* what;
    std::chrono::milliseconds before;
    // Whether the due chime comes after the press's three, or is the first of them.
    enum { kAfter, kLeftOut, kFirst } due;
  };
  const Row rows[] = {
      {"3.6 s before: the due chime after the three", 3600ms, Row::kAfter},
      {"1.2 s before the chime is placed: three at once, the due one left out", 1200ms,
       Row::kLeftOut},
      {"0.15 s before, once it is placed: the due chime is the first of three", 150ms, Row::kFirst},
      {"25 ms before, its first frames mixed: the begun chime is the first of three", 25ms,
       Row::kFirst},
  };
  const ScopedTimeZone utc{"UTC"};
  each_row_at_its_minute(rows, 4500ms, [](TimedProgram& program, const Row& row, Instant due) {
    program.wait_until(due - row.before);
    const Instant pressed = std::chrono::system_clock::now();
    click_test_button(program.x, *program.window);
    const Instant real_due = program.real(due);
    const Instant end = std::max(pressed, real_due) + 3s;
    ASSERT_TRUE(recorded_until(program, end));
    const auto heard = program.onsets_between(pressed, end);
    ASSERT_EQ(heard.size(), row.due == Row::kAfter ? 4u : 3u);
    std::vector<std::size_t> press;
    for (std::size_t i = 0; i < 3; ++i) {
      EXPECT_TRUE(
          sounds_whole(program.recorder.left_samples(), heard[i].first, program.resampled()));
      press.push_back(heard[i].first);
    }
    EXPECT_TRUE(a_second_apart(press, program.resampled()));
    EXPECT_LT(heard[0].second - pressed, 300ms) << "the press is heard at once";
    if (row.due == Row::kLeftOut || !kSoundMeasured) return;
    const auto on_second = heard[row.due == Row::kAfter ? 3 : 0].second - real_due;
    EXPECT_LT(abs(on_second), 10ms) << "the due chime, ms after second 0: " << ms(on_second);
  });
}

TEST(Timeline, AChangeInTheLastSecondCallsTheChimeOffOnlyWhenTheMinuteIsNoLongerDue) {
  struct Row {
    const char* what;
    // The entry, by its place in the order in which Tab moves the focus, and the keys pressed
    // at its end at 59.5; a change that makes the minute not due is undone after it.
    int entry;
    std::vector<const char*> keys;
    bool due;
    std::chrono::milliseconds before = 500ms;
    // Between one key and the next.
    std::chrono::milliseconds apart = 0ms;
  };
  const Row rows[] = {
      {"a keystroke that changes nothing: BackSpace, then the digit again",
       0,
       {"BackSpace", "1"},
       true},
      {"the end time made a minute earlier", 2, {"BackSpace", "8"}, true},
      {"the interval emptied", 0, {"BackSpace"}, false},
      {"BackSpace, then the digit again, in the last 80 ms", 0, {"BackSpace", "1"}, true, 80ms},
      {"BackSpace 45 ms before, once the chime is mixed, and the digit again 30 ms later",
       0,
       {"BackSpace", "1"},
       true,
       45ms,
       30ms},
  };
  const ScopedTimeZone utc{"UTC"};
  each_row_at_its_minute(rows, 3s, [](TimedProgram& program, const Row& row, Instant due) {
    focus_entry(program.x, *program.window, row.entry);
    for (std::size_t key = 0; key < row.keys.size(); ++key) {
      program.wait_until(due - row.before + row.apart * static_cast<int>(key));
      program.x.press(row.keys[key]);
    }
    const Instant real_due = program.real(due);
    ASSERT_TRUE(recorded_until(program, real_due + 1s));
    const auto heard = program.onsets_between(real_due - 1s, real_due + 1s);
    if (!row.due) {
      EXPECT_TRUE(heard.empty()) << "a tone reached the sink";
      program.x.type("1");
      return;
    }
    ASSERT_EQ(heard.size(), 1u);
    EXPECT_TRUE(sounds_whole(program.recorder.left_samples(), heard[0].first, program.resampled()));
    if (!kSoundMeasured) return;
    const auto late = heard[0].second - real_due;
    EXPECT_LT(abs(late), 10ms) << "ms after second 0: " << ms(late);
  });
}

// A sound server stopped from 59.5 to 01.5, as a busy machine or a restart holds it: the placed
// chime waits for it, inside its late window, and is heard once, whole, when it goes on. On
// PipeWire it is the PulseAudio layer, the server the clock speaks to, that stops: stopped
// whole, PipeWire's null sink would make up the graph's missed periods back to back once it
// goes on, faster than any client answers, and leave a period of silence in whatever it plays
// then, where a sound card's driver takes up the card's own pace again.
TEST(Timeline, AServerStoppedAcrossSecondZeroIsHeardOnceWhenItGoesOn) {
  const ScopedTimeZone utc{"UTC"};
  check_at_once(kServers, [](Server server) {
    SCOPED_TRACE(server_name(server));
    TimedProgram program(45, server);
    ASSERT_TRUE(program.started_before(at_7(29, 59, 500))) << kSlowStart;
    const pid_t stopped =
        program.pulse ? program.pulse->pid() : program.pipewire->pulse_layer_pid();
    program.wait_until(at_7(29, 59, 500));
    kill(stopped, SIGSTOP);
    const Instant stopped_at = std::chrono::system_clock::now();
    std::this_thread::sleep_until(program.real(at_7(30, 1, 500)));
    const Instant went_on = std::chrono::system_clock::now();
    kill(stopped, SIGCONT);
    // Stopped from about 59.8 on, the server may already hold the chime's first frames.
    ASSERT_LT(stopped_at, program.real(at_7(29, 59, 700)))
        << "the machine held the test " << ms(stopped_at - program.real(at_7(29, 59, 500)))
        << " ms past the moment it was to stop the server";
    ASSERT_TRUE(recorded_until(program, program.real(at_7(30, 5))));
    const auto heard =
        program.onsets_between(program.real(at_7(29, 59)), program.real(at_7(30, 5)));
    ASSERT_EQ(heard.size(), 1u);
    EXPECT_TRUE(sounds_whole(program.recorder.left_samples(), heard[0].first, program.resampled()));
    // Just after the stall, what the stream and the monitor catch up on is known only to a few
    // hundred milliseconds: only a chime recorded as heard before the stop is known to be early.
    EXPECT_GT(heard[0].second, stopped_at);
    EXPECT_LT(heard[0].second, went_on + 1s);
  });
}

// The system clock stepped in the last two seconds before a due second 0 (by NTP, or by hand):
// the readied chime comes at the clock's own second 0, and nothing at the old one.
TEST(Timeline, AClockStepInTheLastTwoSecondsMovesTheChimeWithIt) {
  struct Row {
    const char* what;
    std::chrono::milliseconds before;
    std::chrono::milliseconds step;
  };
  const Row rows[] = {
      {"+1 s at 58.3", 1700ms, 1000ms},
      {"-1 s at 58.5", 1500ms, -1000ms},
      {"-1.5 s at 59.9, once the chime is placed", 100ms, -1500ms},
  };
  const ScopedTimeZone utc{"UTC"};
  each_row_at_its_minute(rows, 4s, [](TimedProgram& program, const Row& row, Instant due) {
    program.wait_until(due - row.before);
    const Instant old_due = program.real(due);
    program.clock.step(row.step);
    const Instant real_due = program.real(due);
    ASSERT_TRUE(recorded_until(program, std::max(old_due, real_due) + 1500ms));
    const auto heard = program.onsets_between(std::min(old_due, real_due) - 1s,
                                              std::max(old_due, real_due) + 1500ms);
    ASSERT_EQ(heard.size(), 1u);
    EXPECT_TRUE(sounds_whole(program.recorder.left_samples(), heard[0].first, program.resampled()));
    if (!kSoundMeasured) return;
    const auto late = heard[0].second - real_due;
    EXPECT_LT(abs(late), 10ms) << ms(late) << " ms after the clock's own second 0";
  });
}

// A desktop's sound server that restarts as the chime is readied (after an update, or a crash
// that the session brings back): the first opening is refused, and the chime still comes on the
// second, with nothing said. It is timed at a sound card: a monitor recorder that connects to a
// server just started times what follows up to 650 ms early. On time is within 20 ms here, as
// for the extremes of the on-time rows: the card is a thread of the test, which a loaded machine
// can hold just as it takes the chime's first frames. A chime played from an output opened at
// second 0 comes 100 ms or more late.
TEST(Timeline, AServerRestartingAtSecond58StillHasTheChimeOnTheSecond) {
  const ScopedTimeZone utc{"UTC"};
  TimedProgram program(40, Server::kSoundCard);
  ASSERT_TRUE(program.started_before(at_7(29, 57, 500))) << kSlowStart;
  program.wait_until(at_7(29, 57, 500));
  program.pulse->stop();
  // Back after the tick at 58 found it gone, before the next try.
  program.wait_until(at_7(29, 58, 200));
  program.pulse->start();
  const Instant real_due = program.real(at_7(30, 0));
  ASSERT_TRUE(recorded_until(program, real_due + 1s));
  const auto heard = program.onsets_between(real_due - 2s, real_due + 1s);
  ASSERT_EQ(heard.size(), 1u);
  EXPECT_TRUE(sounds_whole(program.recorder.left_samples(), heard[0].first, program.resampled()));
  if (!kSoundMeasured) return;
  const auto late = heard[0].second - real_due;
  EXPECT_LT(abs(late), 20ms) << ms(late) << " ms after second 0";
}

// The readied chime needs no word from the window's side: a display that stops answering
// holds the program's window work up, and the chime still comes on the second.
TEST(Timeline, ADisplayStoppedFromSecond59LeavesTheChimeOnTheSecond) {
  const ScopedTimeZone utc{"UTC"};
  TimedProgram program(45);
  ASSERT_TRUE(program.started_before(at_7(29, 59))) << kSlowStart;
  program.wait_until(at_7(29, 59));
  kill(program.display.pid(), SIGSTOP);
  program.wait_until(at_7(30, 9));
  kill(program.display.pid(), SIGCONT);
  const Instant due = program.real(at_7(30, 0));
  ASSERT_TRUE(recorded_until(program, program.real(at_7(30, 9))));
  const auto heard = program.onsets_between(due - 1s, due + 9s);
  ASSERT_EQ(heard.size(), 1u);
  if (kSoundMeasured) {
    EXPECT_LT(abs(heard[0].second - due), 20ms) << ms(heard[0].second - due);
  }
}

}  // namespace
