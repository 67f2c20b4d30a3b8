#include "audio/chime_engine.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "tests/support/child_process.h"
#include "tests/support/program_under_test.h"
#include "tests/support/temp_folder.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

std::filesystem::path g_output;

// What SDL's disk driver has written since the moment this was made, as left-channel samples
// of the mixer's 16-bit stereo output.
class CapturedAudio {
 public:
  CapturedAudio() : from_(std::filesystem::file_size(g_output)) {}

  std::vector<int> left_samples() const {
    std::ifstream in(g_output, std::ios::binary);
    in.seekg(static_cast<std::streamoff>(from_));
    std::vector<int> samples;
    char frame[4];
    while (in.read(frame, 4)) {
      samples.push_back(static_cast<std::int16_t>((frame[0] & 0xff) | (frame[1] << 8)));
    }
    return samples;
  }

 private:
  std::uintmax_t from_;
};

int tone_frame(const WavBytes& wav, std::size_t index) {
  return static_cast<std::int16_t>(wav[44 + 2 * index] | (wav[45 + 2 * index] << 8));
}

void wait_idle(const ChimeEngine& engine) {
  const auto deadline = Clock::now() + 10s;
  while (engine.chiming() && Clock::now() < deadline) std::this_thread::sleep_for(5ms);
}

std::size_t thread_count() {
  const std::filesystem::directory_iterator tasks("/proc/self/task");
  return static_cast<std::size_t>(std::distance(begin(tasks), end(tasks)));
}

// The output rate is the mixer's, 44100 frames a second. A sound starts with the next mixing
// chunk of 4096 frames, so a start may shift by up to one chunk, and the disk driver's pacing
// runs a little fast.
constexpr long kToleranceFrames = 4096 + 441;

TEST(ChimeEngine, OneChimePutsTheToneItselfIntoTheOutput) {
  ChimeEngine engine;
  ASSERT_TRUE(engine.loaded());
  const CapturedAudio audio;
  engine.chime();
  EXPECT_TRUE(engine.chiming());
  engine.chime();  // dropped, though the first sequence's thread may not have run yet
  wait_idle(engine);
  std::this_thread::sleep_for(100ms);

  const auto samples = audio.left_samples();
  const auto starts = chime_onsets(samples);
  ASSERT_EQ(starts.size(), 1u);
  const WavBytes tone = make_tone();
  ASSERT_GE(samples.size(), starts[0] + 22050 + 100);
  // The mixer converts the mono tone to its stereo output through floating point, which may
  // move a sample by one step.
  for (std::size_t i = 0; i < 22050; ++i) {
    ASSERT_NEAR(samples[starts[0] + i], tone_frame(tone, i), 1) << "frame " << i;
  }
  for (std::size_t i = 22050; i < 22150; ++i) ASSERT_EQ(samples[starts[0] + i], 0);
}

TEST(ChimeEngine, ThreeChimesStartASecondApartAndKeepThePlayerBusy) {
  ChimeEngine engine;
  const CapturedAudio audio;
  const auto pressed = Clock::now();
  engine.chime(3);
  std::this_thread::sleep_for(1500ms);
  engine.chime(3);  // dropped: a sequence is playing
  engine.chime();
  std::this_thread::sleep_for(1300ms);
  EXPECT_TRUE(engine.chiming());
  wait_idle(engine);
  const auto busy_for = Clock::now() - pressed;
  EXPECT_GE(busy_for, 2950ms);
  EXPECT_LT(busy_for, 3600ms);
  std::this_thread::sleep_for(1500ms);

  const auto starts = chime_onsets(audio.left_samples());
  ASSERT_EQ(starts.size(), 3u);
  for (std::size_t i = 1; i < starts.size(); ++i) {
    EXPECT_NEAR(static_cast<long>(starts[i] - starts[i - 1]), 44100, kToleranceFrames);
  }
}

TEST(ChimeEngine, WithoutAGapEachChimeStillWaitsForTheWholeSound) {
  ChimeEngine engine;
  const CapturedAudio audio;
  const auto pressed = Clock::now();
  engine.chime(3, 0);
  wait_idle(engine);
  const auto busy_for = Clock::now() - pressed;
  EXPECT_GE(busy_for, 1450ms);
  EXPECT_LT(busy_for, 2100ms);
  std::this_thread::sleep_for(300ms);

  // Back to back, the three chimes sound as one stretch of three tones' length.
  const auto samples = audio.left_samples();
  const auto starts = chime_onsets(samples);
  ASSERT_EQ(starts.size(), 1u);
  std::size_t last = samples.size() - 1;
  while (samples[last] == 0) --last;
  EXPECT_NEAR(static_cast<long>(last - starts[0]), 3 * 22050, kToleranceFrames);
}

TEST(ChimeEngine, ZeroTimesRaisesAndLowersTheFlagSilently) {
  ChimeEngine engine;
  const CapturedAudio audio;
  engine.chime(0);
  wait_idle(engine);
  EXPECT_FALSE(engine.chiming());
  std::this_thread::sleep_for(300ms);
  EXPECT_TRUE(chime_onsets(audio.left_samples()).empty());
}

TEST(ChimeEngine, ASoundThatCannotBeBuiltIsReportedOnceAndNeverPlays) {
  struct Row {
    const char* why;
    std::function<WavBytes()> tone;
    const char* error_start;
  };
  const Row rows[] = {
      {"tone fails", [] { return make_tone(880, 0.5, 1.5); }, "tone: sample "},
      {"not a WAV file", [] { return WavBytes(make_tone().begin(), make_tone().begin() + 20); },
       ""},
  };
  for (const Row& row : rows) {
    testing::internal::CaptureStdout();
    ChimeEngine engine(row.tone);
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_FALSE(engine.loaded()) << row.why;
    EXPECT_EQ(printed.rfind(std::string("Could not load chime file: ") + row.error_start, 0), 0u)
        << printed;
    EXPECT_EQ(std::count(printed.begin(), printed.end(), '\n'), 1) << printed;
    EXPECT_EQ(printed.back(), '\n');

    const CapturedAudio audio;
    const std::size_t threads = thread_count();
    testing::internal::CaptureStdout();
    engine.chime(3);
    engine.chime();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "") << row.why;
    EXPECT_FALSE(engine.chiming()) << row.why;
    EXPECT_EQ(thread_count(), threads) << row.why;
    std::this_thread::sleep_for(300ms);
    EXPECT_TRUE(chime_onsets(audio.left_samples()).empty()) << row.why;
  }
}

}  // namespace

// The whole binary plays into one file through SDL's disk driver.
int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  const TempFolder folder;
  g_output = folder.path() / "audio.raw";
  setenv("SDL_AUDIODRIVER", "disk", 1);
  setenv("SDL_DISKAUDIOFILE", g_output.c_str(), 1);
  {
    ChimeEngine warm_up;  // opens the output, which then stays open for every test
  }
  return RUN_ALL_TESTS();
}
