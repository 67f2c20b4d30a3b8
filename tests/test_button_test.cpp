// SPDX-License-Identifier: MIT
#include "app/test_button.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "clock/analogue_clock.h"
#include "tests/support/program_under_test.h"
#include "tests/support/silent_audio.h"
#include "tests/support/sink_recorder.h"
#include "tests/support/sound_checks.h"
#include "tests/support/sound_server.h"

namespace {

using namespace std::chrono_literals;

// Members are built in this order and destroyed in reverse, so the window and the engine stand
// before the clock that takes them and outlast it.
class TestButtonTest : public testing::Test {
 protected:
  const SilentAudio silent;
  tk::MainWindow root;
  ChimeEngine chimer;
  AnalogueClock clock{root, &chimer, nullptr};
};

TEST_F(TestButtonTest, StandsBelowTheClockAndSaysWhatItDoes) {
  const TestButton btn(root, chimer);
  EXPECT_EQ(root.call({".btn", "cget", "-text"}), "Test Chime (x3)");
  // Tk lays widgets out when idle; before this update, winfo would report a height of 1 and the
  // comparisons below would mean nothing.
  root.call({"update"});
  // The first row below a widget, in its parent's coordinates: y 40 and height 30 give 70.
  const auto bottom = [this](const char* widget) {
    return std::stoi(root.call({"winfo", "y", widget})) +
           std::stoi(root.call({"winfo", "height", widget}));
  };
  EXPECT_GE(std::stoi(root.call({"winfo", "y", ".btn"})), bottom(".clock"));
  EXPECT_LT(bottom(".btn"), std::stoi(root.call({"winfo", "height", "."})))
      << "a margin below the button";
}

// The player at a real sound server, whose sink hears the sequence of a press.
TEST(TestButton, APressPlaysThreeChimesASecondApart) {
  const PulseServer server;
  SinkRecorder recorder(server.address());
  // Declared before the window and the engine, so it is in place while both are made and until
  // both are gone.
  const PlayerEnvironment environment(server.address());
  tk::MainWindow root;
  ChimeEngine chimer;
  const TestButton btn(root, chimer);
  root.call({".btn", "invoke"});
  const auto onsets = recorder.wait_for_onsets(3, 10s);
  // Fatal, because onsets.back() below needs an element.
  ASSERT_EQ(onsets.size(), 3u);
  EXPECT_TRUE(a_second_apart(onsets));
  // A fourth would have sounded by now.
  ASSERT_TRUE(recorder.wait_until_recorded(recorder.time_of(onsets.back()) + 2s, 10s));
  // Counts over the whole recording, not just up to the third onset where the wait above could
  // stop.
  EXPECT_EQ(chime_onsets(recorder.left_samples()).size(), 3u);
}

}  // namespace
