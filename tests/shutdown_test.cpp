// SPDX-License-Identifier: MIT
// Ending the real program the ways a desktop ends it, after the user typed into an entry.
#include <gtest/gtest.h>
#include <signal.h>

#include <memory>

#include "tests/support/child_process.h"
#include "tests/support/program_under_test.h"
#include "tests/support/silent_audio.h"
#include "tests/support/xvfb.h"

namespace {

using namespace std::chrono_literals;

constexpr const char* kTyped =
    R"({"interval": "45", "start": "07:00", "end": "17:00", "enabled": true})";

TEST(Shutdown, ASignalEndsTheClockAsClosingItsWindowDoes) {
  for (const int signal : {SIGTERM, SIGHUP, SIGINT}) {
    SCOPED_TRACE(strsignal(signal));
    RunningClock clock(nullptr, silent_audio());
    retype_interval(clock.x, clock.window, "45");
    kill(clock.program.pid(), signal);
    EXPECT_EQ(clock.program.wait(10s), 0);
    EXPECT_EQ(read_file(clock.settings_file()), kTyped);
    EXPECT_EQ(clock.program.standard_output(), "");
    EXPECT_EQ(clock.program.standard_error(), "");
  }
}

TEST(Shutdown, ASignalIgnoredAtTheStartStaysIgnored) {
  struct Row {
    int signal;
    std::vector<std::string> launcher;  // what ignores it before the clock starts
  };
  const Row rows[] = {
      {SIGHUP, {"nohup"}},
      // As a non-interactive shell starts a background job.
      {SIGINT, {"sh", "-c", "trap '' INT; exec \"$0\""}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(strsignal(row.signal));
    TempFolder folder;
    auto command = row.launcher;
    command.push_back(install_program(folder));
    ChildProcess program(command, silent_audio(), folder.path());
    XWindowProbe x;
    const auto window = x.wait_viewable("Tolvane", 10s);
    ASSERT_TRUE(window);
    kill(program.pid(), row.signal);
    // A signal the clock took would have closed the window before the typing is done.
    retype_interval(x, *window, "45");
    EXPECT_FALSE(program.wait(0ms));
    kill(program.pid(), SIGTERM);
    EXPECT_EQ(program.wait(10s), 0);
    EXPECT_EQ(read_file(folder.path() / "clock_settings.json"), kTyped);
    EXPECT_EQ(program.standard_error(), "");
  }
}

TEST(Shutdown, AnXServerThatEndsLeavesWhatWasTypedSaved) {
  Xvfb display;
  TempFolder folder;
  ChildProcess program(install_program(folder), silent_audio({{"DISPLAY", display.display()}}),
                       folder.path());
  {
    XWindowProbe x(display.display());
    const auto window = x.wait_viewable("Tolvane", 10s);
    ASSERT_TRUE(window);
    retype_interval(x, *window, "45");
  }
  display.stop();
  const auto status = program.wait(10s);
  ASSERT_TRUE(status);
  EXPECT_NE(*status, 0);
  EXPECT_EQ(read_file(folder.path() / "clock_settings.json"), kTyped);
  // One line that names the display, however the connection broke.
  const std::string reported = program.standard_error();
  EXPECT_EQ(reported.rfind("tolvane: lost the connection to the display " + display.display(), 0),
            0u)
      << reported;
  EXPECT_EQ(std::count(reported.begin(), reported.end(), '\n'), 1) << reported;
}

}  // namespace
