// SPDX-License-Identifier: MIT
// The real program with its standard output or error a pipe or a terminal that nobody reads:
// full to the brim, paused, or with its reader gone.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <filesystem>
#include <thread>

#include "tests/support/child_process.h"
#include "tests/support/poll.h"
#include "tests/support/program_under_test.h"
#include "tests/support/silent_audio.h"
#include "tests/support/xvfb.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// What the program's standard output or error is, and why nobody reads it.
enum class Unread { kFullPipe, kPipeWithoutReader, kUnreadTerminal, kPausedTerminal };

const char* kind(Unread unread) {
  switch (unread) {
    case Unread::kFullPipe:
      return "a full pipe";
    case Unread::kPipeWithoutReader:
      return "a pipe whose reader has gone";
    case Unread::kUnreadTerminal:
      return "a terminal that nobody reads";
    case Unread::kPausedTerminal:
      return "a terminal paused as Ctrl-S pauses it";
  }
  return "";
}

constexpr Unread kEveryKind[] = {Unread::kFullPipe, Unread::kPipeWithoutReader,
                                 Unread::kUnreadTerminal, Unread::kPausedTerminal};

// Fills `fd` without blocking, then makes it blocking again as the program inherits it.
void fill(int fd) {
  fcntl(fd, F_SETFL, O_NONBLOCK);
  const std::string block(512, 'x');
  while (write(fd, block.data(), block.size()) > 0) {
  }
  while (write(fd, "x", 1) == 1) {
  }
  fcntl(fd, F_SETFL, 0);
}

// A pipe of one page, or a pseudo-terminal, whose reader never reads.
class UnreadStream {
 public:
  explicit UnreadStream(Unread unread) {
    if (unread == Unread::kFullPipe || unread == Unread::kPipeWithoutReader) {
      if (pipe2(_fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
      fcntl(_fds[1], F_SETPIPE_SZ, 4096);
      if (unread == Unread::kPipeWithoutReader) {
        close(std::exchange(_fds[0], -1));
      } else {
        fill(_fds[1]);
      }
      return;
    }
    _fds[0] = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (_fds[0] < 0 || grantpt(_fds[0]) != 0 || unlockpt(_fds[0]) != 0) {
      throw std::runtime_error("no pseudo-terminal");
    }
    _fds[1] = open(ptsname(_fds[0]), O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (_fds[1] < 0) throw std::runtime_error("no terminal side");
    if (unread == Unread::kUnreadTerminal) {
      fill(_fds[1]);
    } else if (tcflow(_fds[1], TCOOFF) != 0) {
      throw std::runtime_error("the terminal cannot be paused");
    }
  }
  UnreadStream(const UnreadStream&) = delete;
  UnreadStream& operator=(const UnreadStream&) = delete;
  ~UnreadStream() {
    for (const int fd : _fds) {
      if (fd >= 0) close(fd);
    }
  }
  int write_end() const { return _fds[1]; }

 private:
  int _fds[2] = {-1, -1};
};

TEST(UnreadOutput, StandardOutputNeverHoldsTheClockUp) {
  for (const Unread unread : kEveryKind) {
    SCOPED_TRACE(kind(unread));
    TempFolder folder;
    // A folder in the file's place: the load and every toggle's save print a line.
    const fs::path file = folder.path() / "clock_settings.json";
    fs::create_directory(file);
    const UnreadStream output(unread);
    ChildProcess program(install_program(folder), silent_audio(), folder.path(),
                         {.output = output.write_end()});
    XWindowProbe x;
    const auto window = x.wait_viewable("Tolvane", 10s);
    ASSERT_TRUE(window);
    ASSERT_EQ(toggle_colour(x, *window, kGreen1), kGreen1);
    for (const std::uint32_t colour : {kGray40, kGreen1, kGray40, kGreen1, kGray40}) {
      click_toggle(x, *window);
      ASSERT_EQ(toggle_colour(x, *window, colour), colour);
    }
    // The hands show once the canvas is first drawn, which may come after the toggle.
    std::optional<int> first;
    ASSERT_TRUE(poll_until([&] { return (first = second_hand_second(x, *window)).has_value(); }, 5s,
                           100ms));
    EXPECT_TRUE(poll_until([&] { return second_hand_second(x, *window) != first; }, 5s, 100ms))
        << "the hands stopped";
    fs::remove(file);
    kill(program.pid(), SIGTERM);
    EXPECT_EQ(program.wait(10s), 0);
    EXPECT_EQ(read_file(file), kChimesOff);
  }
}

TEST(UnreadOutput, StandardErrorNeverHoldsTheEndUp) {
  for (const Unread unread : kEveryKind) {
    SCOPED_TRACE(kind(unread));
    {
      SCOPED_TRACE("no display to open: the start-up's report");
      TempFolder folder;
      const UnreadStream error(unread);
      ChildProcess program(install_program(folder), silent_audio({{"DISPLAY", ":9999"}}),
                           folder.path(), {.error = error.write_end()});
      EXPECT_EQ(program.wait(10s), 1);
    }
    SCOPED_TRACE("the X server ends: Xlib's report");
    Xvfb display;
    TempFolder folder;
    const UnreadStream error(unread);
    ChildProcess program(install_program(folder), silent_audio({{"DISPLAY", display.display()}}),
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
