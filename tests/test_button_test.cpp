// SPDX-License-Identifier: MIT
#include "app/test_button.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "clock/analogue_clock.h"
#include "tests/support/idle_player.h"
#include "tests/support/program_under_test.h"
#include "tests/support/sink_recorder.h"
#include "tests/support/sound_checks.h"
#include "tests/support/sound_server.h"

namespace {

using namespace std::chrono_literals;

class TestButtonTest : public testing::Test {
 protected:
  static void SetUpTestSuite() { setenv("SDL_AUDIODRIVER", "dummy", 1); }
  void TearDown() override { wait_until_idle(chimer); }

  std::string option(const char* name) { return root.call({".btn", "cget", name}); }

  tk::MainWindow root;
  ChimeEngine chimer;
  AnalogueClock clock{root, &chimer, nullptr};
};

TEST_F(TestButtonTest, LooksAsDesignedAndStandsBelowTheClock) {
  const TestButton btn(root, chimer);
  struct Row {
    const char* option;
    const char* value;
  };
  const Row rows[] = {
      {"-text", "Test Chime (x3)"},
      {"-font", "Helvetica 12 normal"},
      {"-background", "gray20"},
      {"-foreground", "white"},
      {"-relief", "flat"},
      {"-padx", "10"},
      {"-pady", "5"},
  };
  for (const Row& row : rows) EXPECT_EQ(option(row.option), row.value) << row.option;
  EXPECT_EQ(root.call({"pack", "slaves", "."}), ".clock .btn");
  EXPECT_EQ(root.call({"pack", "info", ".btn"}),
            "-in . -anchor center -expand 0 -fill none -ipadx 0 -ipady 0 -padx 0 -pady {0 20} "
            "-side top");
}

// The player at a real sound server, whose sink hears the sequence of a press.
TEST(TestButton, APressPlaysThreeChimesASecondApart) {
  const PulseServer server;
  SinkRecorder recorder(server.address());
  const PlayerEnvironment environment(server.address());
  tk::MainWindow root;
  ChimeEngine chimer;
  const TestButton btn(root, chimer);
  root.call({".btn", "invoke"});
  EXPECT_TRUE(chimer.chiming());
  const auto onsets = recorder.wait_for_onsets(3, 10s);
  ASSERT_EQ(onsets.size(), 3u);
  ASSERT_TRUE(wait_until_idle(chimer));
  EXPECT_EQ(chime_onsets(recorder.left_samples()).size(), 3u);
  EXPECT_TRUE(a_second_apart(onsets));
}

}  // namespace
