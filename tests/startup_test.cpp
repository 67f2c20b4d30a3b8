// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

#include "tests/support/child_process.h"
#include "tests/support/poll.h"
#include "tests/support/program_under_test.h"
#include "tests/support/silent_audio.h"
#include "tests/support/sink_recorder.h"
#include "tests/support/sound_checks.h"
#include "tests/support/sound_server.h"
#include "tests/support/temp_folder.h"
#include "tests/support/x_window.h"

namespace {

using namespace std::chrono_literals;

TEST(Startup, OpensTheWindowAndEndsQuietlyWhenClosed) {
  RunningClock clock(nullptr, silent_audio());
  auto& x = clock.x;
  const auto window = clock.window;
  // The margins are the window's background; left of the dial lies the canvas's colour.
  const auto size = x.size(window);
  EXPECT_EQ(settled_pixel(x, window, 5, size.height - 5, kGray15), kGray15);
  EXPECT_EQ(settled_pixel(x, window, (size.width - 402) / 2 + 5, size.height / 2, kDarkOrchid4),
            kDarkOrchid4);
  EXPECT_EQ(clock.close(), 0);
  EXPECT_EQ(clock.program.standard_output(), "");
  EXPECT_EQ(clock.program.standard_error(), "");
  EXPECT_EQ(read_file(clock.settings_file()), kInitial);
}

TEST(Startup, WithoutADisplayItFailsOnStandardError) {
  TempFolder folder;
  ChildProcess program(install_program(folder), silent_audio({{"DISPLAY", std::nullopt}}),
                       folder.path());
  const auto status = program.wait(10s);
  ASSERT_TRUE(status);
  EXPECT_NE(*status, 0);
  EXPECT_EQ(program.standard_output(), "");
  EXPECT_NE(program.standard_error().find("display"), std::string::npos)
      << program.standard_error();
}

// Where the session names a sound server that is not there, or one that is stopped and never
// answers, start-up ends within a few seconds, before any window shows, and says why; nothing
// falls back to ALSA.
TEST(Startup, WithoutASoundServerItFailsBeforeShowingAnyWindow) {
  PulseServer stopped;
  kill(stopped.pid(), SIGSTOP);
  struct Row {
    const char* why;
    ChildProcess::Environment environment;
    const char* error;
  };
  TempFolder folder;
  const auto program_path = install_program(folder);
  std::ofstream(folder.path() / "not-a-socket") << "";
  // What was tried, in the order tried, in the clock's one line.
  const Row rows[] = {
      {"nothing listens",
       {{"PULSE_SERVER", "unix:" + (folder.path() / "no-server").string()}},
       "tolvane: cannot open the audio output: PulseAudio: "},
      {"a file that is not a socket",
       {{"PULSE_SERVER", (folder.path() / "not-a-socket").string()}},
       "tolvane: cannot open the audio output: PulseAudio: "},
      {"no runtime folder, where PulseAudio's driver and then ALSA are tried",
       {{"PULSE_SERVER", std::nullopt}, {"XDG_RUNTIME_DIR", std::nullopt}},
       "tolvane: cannot open the audio output: PulseAudio: "},
      {"stopped",
       {{"PULSE_SERVER", stopped.address()}},
       "tolvane: cannot open the audio output: no sound server answered within 5 s\n"},
  };
  for (const Row& row : rows) {
    auto environment = row.environment;
    environment["SDL_AUDIODRIVER"] = std::nullopt;
    ChildProcess program(program_path, environment, folder.path());
    XWindowProbe x;
    std::optional<int> status;
    bool window_seen = false;
    poll_until(
        [&] {
          window_seen = window_seen || x.exists("Tolvane");
          return (status = program.wait(5ms)).has_value();
        },
        10s, 0ms);
    ASSERT_TRUE(status) << row.why;
    EXPECT_NE(*status, 0) << row.why;
    EXPECT_FALSE(window_seen) << row.why;
    EXPECT_EQ(program.standard_output(), "") << row.why;
    const std::string error = program.standard_error();
    EXPECT_EQ(error.rfind(row.error, 0), 0u) << row.why << ": " << error;
    EXPECT_EQ(std::count(error.begin(), error.end(), '\n'), 1) << row.why << ": " << error;
    if (error.find("within") == std::string::npos) {
      const char* next = row.environment.at("PULSE_SERVER") ? "; PipeWire: " : "; ALSA: ";
      EXPECT_NE(error.find(next), std::string::npos) << row.why << ": " << error;
    }
  }
  kill(stopped.pid(), SIGCONT);
}

// A server that goes away while the clock runs: a test chime is reported once on standard
// output, and the ALSA library, which SDL would fall back to, prints nothing.
TEST(Startup, WhenTheSoundServerGoesAChimeIsReportedWithoutALSA) {
  PulseServer server;
  RunningClock clock(kChimesOff,
                     {{"SDL_AUDIODRIVER", std::nullopt}, {"PULSE_SERVER", server.address()}});
  server.stop();
  click_test_button(clock.x, clock.window);
  poll_until([&] { return !clock.program.standard_output().empty(); }, 10s);
  EXPECT_EQ(clock.close(), 0);
  EXPECT_EQ(clock.program.standard_output().rfind("Could not play chime: ", 0), 0u)
      << clock.program.standard_output();
  EXPECT_EQ(clock.program.standard_error(), "");
}

TEST(Startup, TheTestButtonPlaysThreeChimesAndClosingCutsThemOff) {
  const PulseServer server;
  SinkRecorder recorder(server.address());
  RunningClock clock(kChimesOff,
                     {{"SDL_AUDIODRIVER", "pulseaudio"}, {"PULSE_SERVER", server.address()}});
  const auto press = [&] { click_test_button(clock.x, clock.window); };
  press();
  ASSERT_EQ(recorder.wait_for_onsets(1, 10s).size(), 1u);
  press();  // dropped: the sequence still plays
  ASSERT_EQ(recorder.wait_for_onsets(3, 10s).size(), 3u);
  ASSERT_TRUE(wait_until_unused(server.address(), 10s)) << "the sequence never ended";
  press();
  ASSERT_EQ(recorder.wait_for_onsets(4, 10s).size(), 4u);

  const auto asked = std::chrono::steady_clock::now();
  EXPECT_EQ(clock.close(), 0);
  // A sanitizer's build, beside the other passes, closes too slowly to tell; there the count of
  // chimes below still shows the sequence cut off.
  if (kSoundMeasured) {
    EXPECT_LT(std::chrono::steady_clock::now() - asked, 1500ms) << "the sequence had 2 s to go";
  }
  EXPECT_EQ(clock.program.standard_output(), "");

  // Three chimes of the first press, one second apart; the third press's sequence was cut
  // off after its first chime. What the server held is on its way: 200 ms more of the
  // recording.
  const std::size_t recorded = recorder.left_samples().size();
  poll_until([&] { return recorder.left_samples().size() >= recorded + 8820; }, 5s);
  const auto onsets = chime_onsets(recorder.left_samples());
  ASSERT_EQ(onsets.size(), 4u);
  EXPECT_TRUE(a_second_apart({onsets[0], onsets[1], onsets[2]}));
}

TEST(Startup, StoredSettingsShowFromTheFirstFrameAndSurviveTheClose) {
  // Chimes off with invalid texts: the toggle shows OFF and the status line stays empty.
  const std::string stored =
      R"({"interval": "0", "start": "25:00", "end": "x\"y", "enabled": false})";
  RunningClock clock(stored.c_str(), silent_audio());
  auto& x = clock.x;
  const auto window = clock.window;
  EXPECT_EQ(toggle_colour(x, window, kGray40), kGray40);
  // Once a later tick has moved the second hand, the status line is still empty.
  // The hands show once the canvas is first drawn, which may come after the toggle.
  std::optional<int> first;
  ASSERT_TRUE(
      poll_until([&] { return (first = second_hand_second(x, window)).has_value(); }, 5s, 100ms));
  ASSERT_TRUE(poll_until([&] { return second_hand_second(x, window) != first; }, 5s, 100ms));
  EXPECT_FALSE(strip_shows_yellow(x, window));
  EXPECT_EQ(clock.close(), 0);
  EXPECT_EQ(clock.program.standard_output(), "");
  EXPECT_EQ(read_file(clock.settings_file()), stored);
}

TEST(Startup, ADirectoryInPlaceOfTheSettingsFileIsReportedAndTheWindowStillCloses) {
  TempFolder folder;
  const auto program = install_program(folder);
  std::filesystem::create_directory(folder.path() / "clock_settings.json");
  ChildProcess child(program, silent_audio(), folder.path());
  XWindowProbe x;
  const auto window = x.wait_viewable("Tolvane", 10s);
  ASSERT_TRUE(window);
  x.send_delete_window(*window);
  EXPECT_EQ(child.wait(10s), 0);
  const std::string printed = child.standard_output();
  EXPECT_EQ(printed.rfind("Could not load settings: ", 0), 0u) << printed;
  EXPECT_NE(printed.find("\nCould not save settings: "), std::string::npos) << printed;
  EXPECT_EQ(std::count(printed.begin(), printed.end(), '\n'), 2) << printed;
  EXPECT_EQ(child.standard_error(), "");
}

}  // namespace
