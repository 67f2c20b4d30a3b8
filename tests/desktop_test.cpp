// SPDX-License-Identifier: MIT
// What the desktop sees of the real program: who owns its window, what its sound stream is
// called, and a second start of the same program.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <climits>
#include <thread>

#include "tests/support/child_process.h"
#include "tests/support/poll.h"
#include "tests/support/program_under_test.h"
#include "tests/support/silent_audio.h"
#include "tests/support/sound_server.h"
#include "tests/support/x_window.h"

namespace {

using namespace std::chrono_literals;

std::string host_name() {
  char host[HOST_NAME_MAX + 1] = {};
  gethostname(host, sizeof host - 1);
  return host;
}

// The properties of the first stream that plays into the server at `address`, as pactl lists
// them ("application.name = \"Tolvane\""), waited for up to `timeout`.
std::string stream_properties(const std::string& address, std::chrono::milliseconds timeout) {
  std::string listed;
  const auto playing = [&] {
    listed = pactl(address, {"list", "sink-inputs"}).output;
    return listed.find("media.name") != std::string::npos;
  };
  return poll_until(playing, timeout, 20ms) ? listed : "";
}

TEST(Desktop, TheWindowNamesItsProcessAndHost) {
  RunningClock clock(nullptr, silent_audio());
  EXPECT_EQ(clock.x.cardinal(clock.window, "_NET_WM_PID"), clock.program.pid());
  EXPECT_EQ(clock.x.text(clock.window, "WM_CLIENT_MACHINE"), host_name());
  EXPECT_EQ(clock.close(), 0);
}

TEST(Desktop, ASecondStartBringsTheRunningClockToTheFrontAndEnds) {
  TempFolder folder;
  const std::string path = install_program(folder);
  auto first = std::make_unique<ChildProcess>(path, silent_audio(), folder.path());
  XWindowProbe x;
  const auto window = x.wait_viewable("Tolvane", 10s);
  ASSERT_TRUE(window);
  x.watch_activations();
  {
    TempFolder output;
    // A sound output that cannot open: a start that opened it would fail.
    ChildProcess second(path,
                        {{"SDL_AUDIODRIVER", "pulseaudio"},
                         {"PULSE_SERVER", "unix:" + (output.path() / "none").string()}},
                        output.path());
    EXPECT_EQ(second.wait(10s), 0);
    EXPECT_EQ(x.wait_activation(5s), window);
    EXPECT_EQ(second.standard_error(), "tolvane: already running with the settings in " +
                                           (folder.path() / "clock_settings.json").string() +
                                           "; its window is brought to the front\n");
    EXPECT_EQ(second.standard_output(), "");
    EXPECT_EQ(x.count("Tolvane"), 1u);
  }
  // The lock ends with the process, however it ends.
  kill(first->pid(), SIGKILL);
  first->wait(10s);
  first.reset();
  ChildProcess next(path, silent_audio(), folder.path());
  const auto next_window = x.wait_viewable("Tolvane", 10s);
  ASSERT_TRUE(next_window);
  EXPECT_EQ(x.cardinal(*next_window, "_NET_WM_PID"), next.pid());
  x.send_delete_window(*next_window);
  EXPECT_EQ(next.wait(10s), 0);
}

TEST(Desktop, ReturnAndTheKeypadsEnterPressTheFocusedButtonAsSpaceDoes) {
  const PulseServer server;
  RunningClock clock(nullptr,
                     {{"SDL_AUDIODRIVER", "pulseaudio"}, {"PULSE_SERVER", server.address()}});
  auto& x = clock.x;
  const auto window = clock.window;
  // The keyboard's focus in the interval entry, then Tab on to the toggle.
  retype_interval(x, window, "45");
  for (int i = 0; i < 3; ++i) x.press("Tab");
  std::uint32_t look = kGreen1;
  for (const char* key : {"space", "Return", "KP_Enter"}) {
    look = look == kGreen1 ? kGray40 : kGreen1;
    x.press(key);
    EXPECT_EQ(toggle_colour(x, window, look), look) << key;
  }
  // On to the test button, whose press opens a stream on the sound server.
  x.press("Tab");
  for (const char* key : {"space", "Return", "KP_Enter"}) {
    ASSERT_TRUE(wait_until_unused(server.address(), 10s));
    x.press(key);
    EXPECT_NE(stream_properties(server.address(), 5s), "") << key;
  }
  EXPECT_EQ(clock.close(), 0);
}

template <typename Server>
void expect_stream_named(const Server& server) {
  RunningClock clock(nullptr,
                     {{"SDL_AUDIODRIVER", "pulseaudio"}, {"PULSE_SERVER", server.address()}});
  click_test_button(clock.x, clock.window);
  const std::string listed = stream_properties(server.address(), 10s);
  for (const char* property : {R"(application.name = "Tolvane")", R"(media.name = "Chime")",
                               R"(application.icon_name = "io.github.tolvane.Tolvane")",
                               R"(application.id = "io.github.tolvane.Tolvane")"}) {
    EXPECT_NE(listed.find(property), std::string::npos) << property << " in\n" << listed;
  }
  EXPECT_EQ(listed.find("media.role"), std::string::npos) << listed;
  EXPECT_EQ(clock.close(), 0);
}

TEST(Desktop, TheSoundStreamNamesTheClockOnPulseAudio) {
  expect_stream_named(PulseServer());
}

TEST(Desktop, TheSoundStreamNamesTheClockOnPipeWire) {
  expect_stream_named(PipeWireServer());
}

}  // namespace
