// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

#include "tests/support/child_process.h"
#include "tests/support/program_under_test.h"
#include "tests/support/sink_recorder.h"
#include "tests/support/sound_server.h"
#include "tests/support/temp_folder.h"
#include "tests/support/x_window.h"

namespace {

using namespace std::chrono_literals;

// The dummy driver plays into nothing and, unlike the disk driver, prints nothing.
const std::map<std::string, std::optional<std::string>> kSilentAudio{{"SDL_AUDIODRIVER", "dummy"}};

constexpr std::uint32_t kGray15 = 0x262626;
constexpr std::uint32_t kDarkOrchid4 = 0x68228b;
constexpr std::uint32_t kGray20 = 0x333333;
constexpr std::uint32_t kGray40 = 0x666666;
constexpr const char* kInitial =
    R"({"interval": "30", "start": "07:00", "end": "17:00", "enabled": true})";
// Chimes off, so that no scheduled chime can sound whatever the time of the run.
constexpr const char* kChimesOff =
    R"({"interval": "30", "start": "07:00", "end": "17:00", "enabled": false})";

TEST(Startup, OpensTheWindowAndEndsQuietlyWhenClosed) {
  TempFolder folder;
  ChildProcess program(install_program(folder), kSilentAudio, folder.path());
  XWindowProbe x;
  const auto window = x.wait_viewable("Tolvane", 10s);
  ASSERT_TRUE(window) << program.standard_error();

  // The margins are the window's background; left of the dial lies the canvas's colour.
  const auto size = x.size(*window);
  EXPECT_EQ(settled_pixel(x, *window, 5, size.height - 5, kGray15), kGray15);
  EXPECT_EQ(settled_pixel(x, *window, (size.width - 402) / 2 + 5, size.height / 2, kDarkOrchid4),
            kDarkOrchid4);

  x.send_delete_window(*window);
  EXPECT_EQ(program.wait(10s), 0);
  EXPECT_EQ(program.standard_output(), "");
  EXPECT_EQ(program.standard_error(), "");
  EXPECT_EQ(read_file(folder.path() / "clock_settings.json"), kInitial);
}

TEST(Startup, ClosingBeforeTheFirstTimerFiresEndsNormally) {
  TempFolder folder;
  ChildProcess program(install_program(folder), kSilentAudio, folder.path());
  XWindowProbe x;
  const auto window = x.wait_viewable("Tolvane", 10s);
  ASSERT_TRUE(window);
  x.send_delete_window(*window);
  EXPECT_EQ(program.wait(10s), 0);
  EXPECT_EQ(program.standard_error(), "");
}

TEST(Startup, WithoutADisplayItFailsOnStandardError) {
  TempFolder folder;
  ChildProcess program(install_program(folder),
                       {{"DISPLAY", std::nullopt}, {"SDL_AUDIODRIVER", "dummy"}}, folder.path());
  const auto status = program.wait(10s);
  ASSERT_TRUE(status);
  EXPECT_NE(*status, 0);
  EXPECT_EQ(program.standard_output(), "");
  EXPECT_NE(program.standard_error().find("display"), std::string::npos)
      << program.standard_error();
}

TEST(Startup, WithoutASoundServerItFailsBeforeShowingAnyWindow) {
  TempFolder folder;
  ChildProcess program(install_program(folder),
                       {{"SDL_AUDIODRIVER", "pulseaudio"},
                        {"PULSE_SERVER", "unix:" + (folder.path() / "no-server").string()}},
                       folder.path());
  XWindowProbe x;
  std::optional<int> status;
  bool window_seen = false;
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (!status && std::chrono::steady_clock::now() < deadline) {
    window_seen = window_seen || x.exists("Tolvane");
    status = program.wait(5ms);
  }
  ASSERT_TRUE(status);
  EXPECT_NE(*status, 0);
  EXPECT_FALSE(window_seen);
  EXPECT_EQ(program.standard_output(), "");
  EXPECT_NE(program.standard_error().find("audio"), std::string::npos) << program.standard_error();
}

TEST(Startup, TheTestButtonPlaysThreeChimesAndClosingCutsThemOff) {
  const PulseServer server;
  SinkRecorder recorder(server.address());
  TempFolder folder;
  ChildProcess program(install_program(folder, kChimesOff),
                       {{"SDL_AUDIODRIVER", "pulseaudio"}, {"PULSE_SERVER", server.address()}},
                       folder.path());
  XWindowProbe x;
  const auto window = x.wait_viewable("Tolvane", 10s);
  ASSERT_TRUE(window);
  const auto size = x.size(*window);
  // The button stands centred, 20 pixels above the bottom edge; click once it is drawn.
  ASSERT_EQ(settled_pixel(x, *window, size.width / 2 - 50, size.height - 28, kGray20), kGray20);
  const auto press = [&] { x.click(*window, size.width / 2, size.height - 28); };
  press();
  ASSERT_EQ(recorder.wait_for_onsets(1, 10s).size(), 1u);
  press();  // dropped: the sequence still plays
  ASSERT_EQ(recorder.wait_for_onsets(3, 10s).size(), 3u);
  ASSERT_TRUE(server.wait_until_unused(10s)) << "the sequence never ended";
  press();
  ASSERT_EQ(recorder.wait_for_onsets(4, 10s).size(), 4u);

  x.send_delete_window(*window);
  const auto asked = std::chrono::steady_clock::now();
  EXPECT_EQ(program.wait(10s), 0);
  EXPECT_LT(std::chrono::steady_clock::now() - asked, 1500ms) << "the sequence had 2 s to go";
  EXPECT_EQ(program.standard_output(), "");

  // Three chimes of the first press, one second apart; the third press's sequence was cut
  // off after its first chime.
  std::this_thread::sleep_for(200ms);
  const auto onsets = chime_onsets(recorder.left_samples());
  ASSERT_EQ(onsets.size(), 4u);
  EXPECT_NEAR(static_cast<long>(onsets[1] - onsets[0]), 44100, 220);
  EXPECT_NEAR(static_cast<long>(onsets[2] - onsets[1]), 44100, 220);
}

TEST(Startup, StoredSettingsShowFromTheFirstFrameAndSurviveTheClose) {
  // Chimes off with invalid texts: the toggle shows OFF and the status line stays empty.
  const std::string stored =
      R"({"interval": "0", "start": "25:00", "end": "x\"y", "enabled": false})";
  TempFolder folder;
  ChildProcess program(install_program(folder, stored.c_str()), kSilentAudio, folder.path());
  XWindowProbe x;
  const auto window = x.wait_viewable("Tolvane", 10s);
  ASSERT_TRUE(window);
  const auto size = x.size(*window);
  EXPECT_EQ(settled_pixel(x, *window, size.width - 14, 19, kGray40), kGray40);
  std::this_thread::sleep_for(1200ms);  // a tick or two later
  EXPECT_FALSE(strip_shows_yellow(x, *window));
  x.send_delete_window(*window);
  EXPECT_EQ(program.wait(10s), 0);
  EXPECT_EQ(program.standard_output(), "");
  EXPECT_EQ(read_file(folder.path() / "clock_settings.json"), stored);
}

TEST(Startup, ADirectoryInPlaceOfTheSettingsFileIsReportedAndTheWindowStillCloses) {
  TempFolder folder;
  const auto program = install_program(folder);
  std::filesystem::create_directory(folder.path() / "clock_settings.json");
  ChildProcess child(program, kSilentAudio, folder.path());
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
