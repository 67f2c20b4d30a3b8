// SPDX-License-Identifier: MIT
// The real program with its standard output or error a pipe that nobody reads: full to the
// brim, or with its reader gone.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <filesystem>
#include <thread>

#include "tests/support/child_process.h"
#include "tests/support/poll.h"
#include "tests/support/program_under_test.h"
#include "tests/support/xvfb.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A pipe of one page whose reader never reads: full before the program writes, or closed.
class UnreadPipe {
 public:
  explicit UnreadPipe(bool reader_gone) {
    if (pipe2(_fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    fcntl(_fds[1], F_SETPIPE_SZ, 4096);
    if (reader_gone) {
      close(std::exchange(_fds[0], -1));
      return;
    }
    // Filled without blocking, then made blocking again as the program inherits it.
    fcntl(_fds[1], F_SETFL, O_NONBLOCK);
    while (write(_fds[1], "x", 1) == 1) {
    }
    fcntl(_fds[1], F_SETFL, 0);
  }
  UnreadPipe(const UnreadPipe&) = delete;
  UnreadPipe& operator=(const UnreadPipe&) = delete;
  ~UnreadPipe() {
    for (const int fd : _fds) {
      if (fd >= 0) close(fd);
    }
  }
  int write_end() const { return _fds[1]; }

 private:
  int _fds[2];
};

const char* kind(bool reader_gone) {
  return reader_gone ? "its reader gone" : "full";
}

TEST(UnreadOutput, StandardOutputNeverHoldsTheClockUp) {
  for (const bool reader_gone : {false, true}) {
    SCOPED_TRACE(kind(reader_gone));
    TempFolder folder;
    // A folder in the file's place: the load and every toggle's save print a line.
    const fs::path file = folder.path() / "clock_settings.json";
    fs::create_directory(file);
    const UnreadPipe output(reader_gone);
    ChildProcess program(install_program(folder), {{"SDL_AUDIODRIVER", "dummy"}}, folder.path(),
                         {.output = output.write_end()});
    XWindowProbe x;
    const auto window = x.wait_viewable("Tolvane", 10s);
    ASSERT_TRUE(window);
    ASSERT_EQ(toggle_colour(x, *window, kGreen1), kGreen1);
    for (const std::uint32_t colour : {kGray40, kGreen1, kGray40, kGreen1, kGray40}) {
      click_toggle(x, *window);
      ASSERT_EQ(toggle_colour(x, *window, colour), colour);
    }
    const auto first = second_hand_second(x, *window);
    ASSERT_TRUE(first);
    EXPECT_TRUE(poll_until([&] { return second_hand_second(x, *window) != first; }, 5s, 100ms))
        << "the hands stopped";
    fs::remove(file);
    kill(program.pid(), SIGTERM);
    EXPECT_EQ(program.wait(10s), 0);
    EXPECT_EQ(read_file(file), kChimesOff);
  }
}

TEST(UnreadOutput, StandardErrorNeverHoldsTheEndUp) {
  for (const bool reader_gone : {false, true}) {
    SCOPED_TRACE(kind(reader_gone));
    {
      SCOPED_TRACE("no display to open: the start-up's report");
      TempFolder folder;
      const UnreadPipe error(reader_gone);
      ChildProcess program(install_program(folder),
                           {{"SDL_AUDIODRIVER", "dummy"}, {"DISPLAY", ":9999"}}, folder.path(),
                           {.error = error.write_end()});
      EXPECT_EQ(program.wait(10s), 1);
    }
    SCOPED_TRACE("the X server ends: Xlib's report");
    Xvfb display;
    TempFolder folder;
    const UnreadPipe error(reader_gone);
    ChildProcess program(install_program(folder),
                         {{"SDL_AUDIODRIVER", "dummy"}, {"DISPLAY", display.display()}},
                         folder.path(), {.error = error.write_end()});
    {
      XWindowProbe x(display.display());
      const auto window = x.wait_viewable("Tolvane", 10s);
      ASSERT_TRUE(window);
      ASSERT_EQ(toggle_colour(x, *window, kGreen1), kGreen1);
      click_toggle(x, *window);
      ASSERT_EQ(toggle_colour(x, *window, kGray40), kGray40);
    }
    display.stop();
    const auto status = program.wait(10s);
    ASSERT_TRUE(status) << "the program did not end";
    EXPECT_EQ(*status, 1);
    EXPECT_EQ(read_file(folder.path() / "clock_settings.json"), kChimesOff);
  }
}

}  // namespace
