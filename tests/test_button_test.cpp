// SPDX-License-Identifier: MIT
#include "app/test_button.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "clock/analogue_clock.h"

namespace {

class TestButtonTest : public testing::Test {
 protected:
  static void SetUpTestSuite() { setenv("SDL_AUDIODRIVER", "dummy", 1); }
  // A sequence still playing would touch the audio layer while the next test's player opens it.
  void TearDown() override {
    for (int i = 0; i < 500 && chimer.chiming(); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }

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

TEST_F(TestButtonTest, APressAsksTheOnePlayerForASequence) {
  const TestButton btn(root, chimer);
  EXPECT_FALSE(chimer.chiming());
  root.call({".btn", "invoke"});
  EXPECT_TRUE(chimer.chiming());
}

}  // namespace
