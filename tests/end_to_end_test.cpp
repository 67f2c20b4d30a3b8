#include <gtest/gtest.h>

#include <thread>

#include "audio/tone.h"
#include "tests/support/child_process.h"
#include "tests/support/program_under_test.h"

namespace {

using namespace std::chrono_literals;

constexpr std::uint32_t kGray40 = 0x666666;

// The program on the test's X server at a local time of the test's choosing, from which the
// clock then runs on; its sound goes to `raw` through SDL's disk driver.
ChildProcess::Environment at_time(const char* start, const std::filesystem::path& raw) {
  return {{"LD_PRELOAD", kFakeTime},
          {"FAKETIME", std::string("@") + start},
          {"TZ", "UTC"},
          {"SDL_AUDIODRIVER", "disk"},
          {"SDL_DISKAUDIOFILE", raw.string()}};
}

// The toggle stands at the right end of the strip's first row; the window widens with the
// toggle's text, so its place is read afresh.
std::uint32_t toggle_colour(XWindowProbe& x, unsigned long window, std::uint32_t expected) {
  std::uint32_t seen = 0;
  for (int attempt = 0; attempt < 100 && seen != expected; ++attempt) {
    seen = x.pixel(window, x.size(window).width - 14, 19);
    if (seen != expected) std::this_thread::sleep_for(20ms);
  }
  return seen;
}

TEST(EndToEnd, StartedJustBeforeADueMinuteItChimesOnceAtSecondZero) {
  TempFolder folder;
  const auto raw = folder.path() / "audio.raw";
  const auto started = std::chrono::steady_clock::now();
  ChildProcess program(install_program(folder), at_time("2026-06-01 07:29:57", raw), folder.path());
  XWindowProbe x;
  const auto window = x.wait_viewable("Tolvane", 10s);
  ASSERT_TRUE(window);
  std::this_thread::sleep_for(5s);
  const auto closed = std::chrono::steady_clock::now();
  x.send_delete_window(*window);
  ASSERT_EQ(program.wait(10s), 0);

  // The output opened a moment after the start and ran until the close, so the chime's place
  // in it tells when it sounded: three seconds after 07:29:57.
  const auto samples = left_samples(raw);
  const auto onsets = chime_onsets(samples);
  ASSERT_EQ(onsets.size(), 1u);
  const double opened_after_s = std::chrono::duration<double>(closed - started).count() -
                                static_cast<double>(samples.size()) / 44100;
  EXPECT_NEAR(opened_after_s + onsets[0] / 44100.0, 3.0, 0.2);
  const WavBytes tone = make_tone();
  ASSERT_GE(samples.size(), onsets[0] + 22050);
  for (std::size_t i = 0; i < 22050; ++i) {
    const int expected = static_cast<std::int16_t>(tone[44 + 2 * i] | (tone[45 + 2 * i] << 8));
    ASSERT_NEAR(samples[onsets[0] + i], expected, 1) << "frame " << i;
  }
}

TEST(EndToEnd, SettingsSurviveARestart) {
  TempFolder folder;
  const auto raw = folder.path() / "audio.raw";
  const std::string program = install_program(folder);
  {
    ChildProcess first(program, at_time("2026-06-01 12:10:00", raw), folder.path());
    XWindowProbe x;
    const auto window = x.wait_viewable("Tolvane", 10s);
    ASSERT_TRUE(window);
    ASSERT_EQ(toggle_colour(x, *window, 0x00ff00), 0x00ff00u);
    x.click(*window, x.size(*window).width - 30, 19);
    ASSERT_EQ(toggle_colour(x, *window, kGray40), kGray40);
    x.send_delete_window(*window);
    ASSERT_EQ(first.wait(10s), 0);
  }
  EXPECT_EQ(read_file(folder.path() / "clock_settings.json"),
            R"({"interval": "30", "start": "07:00", "end": "17:00", "enabled": false})");

  ChildProcess second(program, at_time("2026-06-01 12:10:00", raw), folder.path());
  XWindowProbe x;
  const auto window = x.wait_viewable("Tolvane", 10s);
  ASSERT_TRUE(window);
  EXPECT_EQ(toggle_colour(x, *window, kGray40), kGray40);
  x.send_delete_window(*window);
  EXPECT_EQ(second.wait(10s), 0);
}

TEST(EndToEnd, AnInvalidStoredIntervalShowsItsMessageFromTheFirstFrame) {
  TempFolder folder;
  const auto raw = folder.path() / "audio.raw";
  ChildProcess program(install_program(folder, R"({"interval": "0"})"),
                       at_time("2026-06-01 12:10:00", raw), folder.path());
  XWindowProbe x;
  const auto window = x.wait_viewable("Tolvane", 10s);
  ASSERT_TRUE(window);
  // The first frame already holds the message: wait only for the window to be drawn.
  ASSERT_EQ(toggle_colour(x, *window, 0x00ff00), 0x00ff00u);
  EXPECT_TRUE(strip_shows_yellow(x, *window));
  x.send_delete_window(*window);
  EXPECT_EQ(program.wait(10s), 0);
  EXPECT_EQ(program.standard_output(), "");
}

}  // namespace
