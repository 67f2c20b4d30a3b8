// SPDX-License-Identifier: MIT
// A second start of the clock, as a user makes one: it brings the running clock's window to the
// front under a window manager and without one, and one clock runs for each user and settings
// file, whatever else holds a lock or links the files.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <unistd.h>

#include <fstream>
#include <optional>
#include <thread>

#include "tests/support/child_process.h"
#include "tests/support/poll.h"
#include "tests/support/program_under_test.h"
#include "tests/support/silent_audio.h"
#include "tests/support/window_manager.h"
#include "tests/support/x_window.h"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// Real clock processes are started on one display and judged by their exit codes, their error
// output and the state of their windows. RaiseTest buries or hides the first clock's window behind
// another and checks that a second start brings that same window back. OneClockTest sets up
// awkward folders, links, locks and timing, starts a clock with start(), and in most cases lets
// expect_hand_over() run the second one. Window changes arrive asynchronously, so the tests poll
// for a state before they build on it.
constexpr long kNormalState = 1;
// These two are the WM_STATE values that ICCCM gives to a normal and an iconified window.
constexpr long kIconicState = 3;

// The whole error output must equal this text, so any extra warning from the second start fails
// the test too. The path is the one the second start sees, even where it is a link.
std::string handed_over(const fs::path& settings_file) {
  return "tolvane: already running with the settings in " + settings_file.string() +
         "; its window is brought to the front\n";
}

struct RaiseCase {
  const char* name;
  bool window_manager;
  bool iconified;
};

class RaiseTest : public testing::TestWithParam<RaiseCase> {};

TEST_P(RaiseTest, ASecondStartBringsTheRunningClocksWindowBack) {
  const auto& row = GetParam();
  // Declared before the clock so that it is destroyed after it, and the window manager outlives
  // the window it manages.
  std::optional<WindowManager> window_manager;
  if (row.window_manager) window_manager.emplace();
  RunningClock clock(nullptr, silent_audio());
  auto& x = clock.x;
  const auto other = x.open_window("Other");
  if (row.window_manager) {
    // Other must have the focus before the second start; otherwise its late activation could take
    // the front back from the clock.
    ASSERT_TRUE(poll_until([&] { return x.active_window() == other; }, 5s));
  }
  if (row.iconified && row.window_manager) {
    x.iconify(clock.window);
    ASSERT_TRUE(poll_until([&] { return x.wm_state(clock.window) == kIconicState; }, 5s));
  } else if (row.iconified) {
    x.unmap(clock.window);
  }
  // Checks the starting point: the window is hidden, or it lies below Other. A wait of 0 ms asks
  // for the state as it is now, and a hidden window skips the stacking test.
  ASSERT_FALSE(x.wait_viewable("Tolvane", 0ms) && x.stacked_above(clock.window, other));

  TempFolder output;
  ChildProcess second((clock.folder.path() / "tolvane").string(), silent_audio(), output.path());
  EXPECT_EQ(second.wait(10s), 0);
  EXPECT_EQ(second.standard_error(), handed_over(clock.settings_file()));
  // The same window id as before shows that the running clock's own window came back, not a new
  // one with the same title.
  EXPECT_EQ(x.wait_viewable("Tolvane", 5s), clock.window);
  EXPECT_TRUE(poll_until([&] { return x.stacked_above(clock.window, other); }, 5s));
  if (row.window_manager) {
    EXPECT_TRUE(poll_until([&] { return x.active_window() == clock.window; }, 5s))
        << "the active window is " << x.active_window().value_or(0);
    EXPECT_EQ(x.wm_state(clock.window), kNormalState);
  }
  EXPECT_EQ(clock.close(), 0);
}

INSTANTIATE_TEST_SUITE_P(Desktops, RaiseTest,
                         testing::Values(RaiseCase{"BehindAnotherWindow", false, false},
                                         RaiseCase{"Hidden", false, true},
                                         RaiseCase{"BehindAnotherWindowUnderOpenbox", true, false},
                                         RaiseCase{"IconifiedUnderOpenbox", true, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// The lock cases run with a runtime folder of the user's own, and without one, as under su or
// an ssh login.
class OneClockTest : public testing::TestWithParam<bool> {
 protected:
  ChildProcess::Environment environment() const {
    // Without a runtime folder the variable is given as std::nullopt, which is distinct from an
    // empty path.
    return silent_audio(
        {{"XDG_RUNTIME_DIR", GetParam() ? std::optional(runtime.path().string()) : std::nullopt}});
  }
  // Starts the program at `program` and waits for its window.
  std::unique_ptr<ChildProcess> start(const fs::path& program, const TempFolder& output) {
    auto started = std::make_unique<ChildProcess>(program.string(), environment(), output.path());
    const auto window = x.wait_viewable("Tolvane", 10s);
    // ASSERT_TRUE cannot be used in a function that returns a value, so the failure is recorded
    // and the process is returned all the same.
    if (!window) ADD_FAILURE() << "no window: " << started->standard_error();
    return started;
  }
  // A second start of `program`, which must hand over to the running clock.
  void expect_hand_over(const fs::path& program) {
    TempFolder output;
    ChildProcess second(program.string(), environment(), output.path());
    EXPECT_EQ(second.wait(10s), 0);
    EXPECT_EQ(second.standard_error(), handed_over(program.parent_path() / "clock_settings.json"));
    EXPECT_EQ(x.count("Tolvane"), 1u);
  }

  TempFolder runtime;
  XWindowProbe x;
};

TEST_P(OneClockTest, ALockOnTheProgramsFolderDoesNotStopTheClock) {
  TempFolder folder, output;
  const fs::path program = install_program(folder);
  // Any user who may read the folder can hold such a lock.
  const int held = open(folder.path().c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_EQ(flock(held, LOCK_EX | LOCK_NB), 0);
  const auto clock = start(program, output);
  // The clock runs, and holds its own lock: a second start hands over to it.
  expect_hand_over(program);
  x.send_delete_window(*x.wait_viewable("Tolvane", 1s));
  EXPECT_EQ(clock->wait(10s), 0);
  close(held);
}

TEST_P(OneClockTest, TwoFoldersWhoseSettingsLinkToOneFileRunOneClock) {
  TempFolder first, second, shared, output;
  const fs::path settings = shared.path() / "settings.json";
  std::ofstream(settings) << R"({"interval": "30"})";
  // Both folders have their own program and their own link, and share just the target. A check by
  // folder or by link name would see two separate clocks.
  for (const TempFolder* folder : {&first, &second}) {
    install_program(*folder);
    fs::create_symlink(settings, folder->path() / "clock_settings.json");
  }
  const auto clock = start(first.path() / "tolvane", output);
  expect_hand_over(second.path() / "tolvane");
}

TEST_P(OneClockTest, AFolderMadeAgainRunsNoSecondClockOnItsFile) {
  TempFolder parent, output;
  const fs::path folder = parent.path() / "clock";
  const auto install = [&] {
    fs::create_directory(folder);
    install_program(folder);
  };
  install();
  const auto clock = start(folder / "tolvane", output);
  // The new folder has the old path but is a new directory with new files, so a lock tied to the
  // removed ones would not be met by the second start.
  fs::remove_all(folder);
  install();
  expect_hand_over(folder / "tolvane");
}

// The running clock's save waits on a slow disk after its window has gone.
TEST_P(OneClockTest, AStartWhileTheClockClosesRunsOnceItHasClosed) {
  TempFolder folder, output, second_output;
  const fs::path program = install_program(folder);
  // Each fsync is held for 1500000 microseconds, or 1.5 s, which leaves time to start the next
  // clock in the middle of the closing save.
  ChildProcess closing({"strace", "-f", "-o", "/dev/null", "-e", "trace=fsync", "-e",
                        "inject=fsync:delay_enter=1500000", program.string()},
                       environment(), output.path());
  const auto window = x.wait_viewable("Tolvane", 10s);
  ASSERT_TRUE(window) << closing.standard_error();
  x.send_delete_window(*window);
  // A save writes under this temporary name first, so seeing it means that the save has begun.
  const auto saving = [&] {
    for (const auto& entry : fs::directory_iterator(folder.path())) {
      if (entry.path().filename().string().starts_with("clock_settings.json.new-")) return true;
    }
    return false;
  };
  ASSERT_TRUE(poll_until(saving, 30s));
  ChildProcess next(program.string(), environment(), second_output.path());
  EXPECT_EQ(closing.wait(20s), 0);
  const auto next_window = x.wait_viewable("Tolvane", 20s);
  ASSERT_TRUE(next_window) << next.standard_error();
  // Both clocks use the same title, so the process id is what proves that this window belongs to
  // the new one. Its empty error output then shows that it did not hand over to the closing clock.
  EXPECT_EQ(x.cardinal(*next_window, "_NET_WM_PID"), next.pid());
  EXPECT_EQ(next.standard_error(), "");
  x.send_delete_window(*next_window);
  EXPECT_EQ(next.wait(10s), 0);
}

INSTANTIATE_TEST_SUITE_P(RuntimeFolder, OneClockTest, testing::Bool(), [](const auto& info) {
  return std::string(info.param ? "WithRuntimeFolder" : "WithoutOne");
});

}  // namespace
