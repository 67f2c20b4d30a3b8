// SPDX-License-Identifier: MIT
#include "audio/chime_engine.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <thread>

#include "tests/support/idle_player.h"
#include "tests/support/poll.h"
#include "tests/support/program_under_test.h"
#include "tests/support/scoped_env.h"
#include "tests/support/sink_recorder.h"
#include "tests/support/sound_checks.h"
#include "tests/support/sound_server.h"
#include "tests/support/temp_folder.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

std::size_t thread_count() {
  const std::filesystem::directory_iterator tasks("/proc/self/task");
  return static_cast<std::size_t>(std::distance(begin(tasks), end(tasks)));
}

// The number of threads once it has come down to `expected`, or what it is after five seconds:
// a sequence's thread lowers the busy flag as its last step and ends a moment later, and the
// opening at start-up closes on a thread of its own.
std::size_t thread_count_once(std::size_t expected) {
  std::size_t count;
  poll_until([&] { return (count = thread_count()) == expected; }, 5s);
  return count;
}

// Three whole tones reached the sink, a second apart from start to start.
void expect_three_chimes_a_second_apart(SinkRecorder& recorder, bool resampled = false) {
  const auto onsets = recorder.wait_for_onsets(3, 10s);
  const auto samples = recorder.left_samples();
  ASSERT_EQ(onsets.size(), 3u);
  for (std::size_t i = 0; i < onsets.size(); ++i) {
    EXPECT_TRUE(sounds_whole(samples, onsets[i], resampled)) << "chime " << i;
  }
  EXPECT_TRUE(a_second_apart(onsets, resampled));
}

// SDL's disk driver writes the mixer's output to a file, which each opening starts afresh.
class DiskOutputTest : public testing::Test {
 protected:
  std::filesystem::path raw() const { return folder.path() / "audio.raw"; }

  TempFolder folder;
  ScopedEnv driver{"SDL_AUDIODRIVER", "disk"};
  ScopedEnv file{"SDL_DISKAUDIOFILE", raw().string()};
};

TEST_F(DiskOutputTest, OneChimePutsTheToneItselfIntoTheOutput) {
  ChimeEngine engine;
  ASSERT_TRUE(engine.loaded());
  engine.chime();
  EXPECT_TRUE(engine.chiming());
  engine.chime();  // dropped, though the first sequence's thread may not have run yet
  wait_until_idle(engine);

  const auto samples = left_samples(raw());
  const auto onsets = chime_onsets(samples);
  ASSERT_EQ(onsets.size(), 1u);
  EXPECT_EQ(frames_off_tone(samples, onsets[0]), 0u);
  ASSERT_GE(samples.size(), onsets[0] + 22150);
  for (std::size_t i = 22050; i < 22150; ++i) ASSERT_EQ(samples[onsets[0] + i], 0);
}

TEST_F(DiskOutputTest, ZeroTimesSoundsNothing) {
  ChimeEngine engine;
  engine.chime(0);
  EXPECT_TRUE(wait_until_idle(engine));
  EXPECT_TRUE(chime_onsets(left_samples(raw())).empty());
}

TEST_F(DiskOutputTest, ASoundThatCannotBeBuiltIsReportedOnceAndNeverPlays) {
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

    std::filesystem::remove(raw());
    const std::size_t threads = thread_count();
    testing::internal::CaptureStdout();
    engine.chime(3);
    engine.chime();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "") << row.why;
    EXPECT_FALSE(engine.chiming()) << row.why;
    // No thread is started; the start-up's, which closes its output after the engine is made,
    // may end meanwhile.
    EXPECT_LE(thread_count(), threads) << row.why;
    EXPECT_FALSE(std::filesystem::exists(raw())) << row.why << ": the output was opened";
  }
}

// The player on a real PulseAudio server, as a desktop runs it.
class PulseTest : public testing::Test {
 protected:
  explicit PulseTest(bool suspend_on_idle = false) : server(suspend_on_idle) {}

  PulseServer server;
  PlayerEnvironment environment{server.address()};
};

TEST_F(PulseTest, ThreeChimesReachTheSinkASecondApartAsTheToneItself) {
  ChimeEngine engine;
  SinkRecorder recorder(server.address());
  const auto pressed = Clock::now();
  engine.chime(3);
  ASSERT_EQ(recorder.wait_for_onsets(1, 10s).size(), 1u);
  engine.chime(3);  // dropped: a sequence is playing
  engine.chime();
  EXPECT_TRUE(engine.chiming());
  wait_until_idle(engine);
  EXPECT_GE(Clock::now() - pressed, 2950ms) << "one sequence keeps the player busy for 3 s";

  expect_three_chimes_a_second_apart(recorder);
}

// A sound server stopped and continued, as a debugger or a busy machine holds it.
class StoppedServer {
 public:
  explicit StoppedServer(pid_t pid) : _pid(pid) { kill(_pid, SIGSTOP); }
  StoppedServer(const StoppedServer&) = delete;
  StoppedServer& operator=(const StoppedServer&) = delete;
  ~StoppedServer() { kill(_pid, SIGCONT); }

 private:
  pid_t _pid;
};

// A server that stops in the middle of a sequence holds the player no longer than the sequence
// would have played: the three chimes from their lead-in, 3.1 s, and 0.2 s more. The next request
// then finds the output still taken, by a close that waits for the server, and is dropped with
// one line.
TEST_F(PulseTest, AServerStoppedInASequenceHoldsThePlayerNoLongerThanTheSequence) {
  ChimeEngine engine;
  SinkRecorder recorder(server.address());
  const auto pressed = Clock::now();
  engine.chime(3);
  ASSERT_EQ(recorder.wait_for_onsets(1, 10s).size(), 1u);
  std::string printed;
  Clock::duration busy{};
  {
    const StoppedServer stopped(server.pid());
    ASSERT_TRUE(poll_until([&] { return !engine.chiming(); }, 10s));
    busy = Clock::now() - pressed;
    testing::internal::CaptureStdout();
    engine.chime(3);
    EXPECT_TRUE(engine.chiming());
    // The close of the first sequence's output still waits for the server.
    EXPECT_TRUE(poll_until([&] { return !engine.chiming(); }, 10s));
    printed = testing::internal::GetCapturedStdout();
  }
  if (kSoundMeasured) {
    EXPECT_LT(busy, 3600ms) << std::chrono::duration<double>(busy).count() << " s";
  }
  EXPECT_EQ(printed, "Could not play chime: no sound server answered within 5 s\n");
  // The close that waited for the server ends once it goes on, and the next request is heard.
  engine.chime();
  EXPECT_EQ(recorder.wait_for_onsets(2, 10s).size(), 2u);
  wait_until_idle(engine);
}

TEST_F(PulseTest, WithoutAGapEachChimeStillWaitsForTheWholeSound) {
  ChimeEngine engine;
  SinkRecorder recorder(server.address());
  engine.chime(3, 0);
  wait_until_idle(engine);
  // Back to back, the three chimes sound as one stretch of three tones' length.
  const auto onsets = recorder.wait_for_onsets(1, 10s);
  ASSERT_EQ(onsets.size(), 1u);
  // The tail of the last tone on its way through: 100 ms more of the recording.
  const std::size_t recorded = recorder.left_samples().size();
  ASSERT_TRUE(poll_until([&] { return recorder.left_samples().size() >= recorded + 4410; }, 5s))
      << "the recording stopped growing";
  const auto samples = recorder.left_samples();
  std::size_t last = samples.size() - 1;
  while (samples[last] == 0) --last;
  if (kSoundMeasured) {
    EXPECT_NEAR(static_cast<long>(last - onsets[0]), 3 * 22050, 88);
  }
  EXPECT_TRUE(sounds_whole(samples, onsets[0]));
}

class SuspendingPulseTest : public PulseTest {
 protected:
  SuspendingPulseTest() : PulseTest(true) {}

  // The sink's state once it has settled to `expected`, or what it is after ten seconds.
  std::string sink_state_once(const std::string& expected) {
    std::string state;
    poll_until([&] { return (state = sink_state(server.address())) == expected; }, 10s, 50ms);
    return state;
  }
};

TEST_F(SuspendingPulseTest, WhileIdleTheSinkSuspendsAndNoAudioThreadRuns) {
  const std::size_t threads = thread_count();
  ChimeEngine engine;
  EXPECT_EQ(thread_count_once(threads), threads) << "the output closes once the sound is made";
  EXPECT_EQ(sink_state_once("SUSPENDED"), "SUSPENDED");

  engine.chime();
  EXPECT_EQ(sink_state_once("RUNNING"), "RUNNING");
  wait_until_idle(engine);
  EXPECT_EQ(thread_count_once(threads), threads);
  EXPECT_EQ(sink_state_once("SUSPENDED"), "SUSPENDED");
}

// What a sequence printed, and whether it was heard.
struct Outcome {
  std::string printed;
  std::size_t heard;
};

class RestartingPulseTest : public PulseTest {
 protected:
  Outcome chime_once(ChimeEngine& engine) {
    std::optional<SinkRecorder> recorder;
    if (server.pid() > 0) recorder.emplace(server.address());
    testing::internal::CaptureStdout();
    engine.chime();
    wait_until_idle(engine);
    const std::string printed = testing::internal::GetCapturedStdout();
    return {printed, recorder ? recorder->wait_for_onsets(1, 10s).size() : 0};
  }
};

TEST_F(RestartingPulseTest, AServerThatIsGoneIsReportedOnceAndHeardAgainOnItsReturn) {
  ChimeEngine engine;
  EXPECT_EQ(chime_once(engine).heard, 1u);

  server.stop();
  const Outcome gone = chime_once(engine);
  EXPECT_EQ(gone.printed.rfind("Could not play chime: ", 0), 0u) << gone.printed;
  EXPECT_GT(gone.printed.size(), std::string("Could not play chime: \n").size()) << gone.printed;
  EXPECT_EQ(std::count(gone.printed.begin(), gone.printed.end(), '\n'), 1) << gone.printed;
  EXPECT_EQ(chime_once(engine).printed, "") << "the same failure is reported once";

  server.start();
  const Outcome back = chime_once(engine);
  EXPECT_EQ(back.printed, "");
  EXPECT_EQ(back.heard, 1u) << "the next request after a restart is heard";

  server.stop();
  EXPECT_EQ(chime_once(engine).printed.rfind("Could not play chime: ", 0), 0u)
      << "a new failure after a success is reported again";
}

TEST_F(RestartingPulseTest, WithoutAServerTheOutputCannotBeOpened) {
  server.stop();
  try {
    ChimeEngine engine;
    FAIL() << "the output opened";
  } catch (const std::runtime_error& error) {
    EXPECT_EQ(std::string(error.what()).rfind("cannot open the audio output: ", 0), 0u)
        << error.what();
  }
}

// PipeWire pinned to the sink's rate, where every sample can be checked, and as Debian ships
// it, where the server resamples the chime to 48 kHz and back for the recorder.
class PipeWireTest : public testing::TestWithParam<PipeWireServer::Graph> {};

TEST_P(PipeWireTest, ThreeChimesReachTheSinkASecondApartWhole) {
  const PipeWireServer server(GetParam());
  const PlayerEnvironment environment(server.address());
  ChimeEngine engine;
  SinkRecorder recorder(server.address());
  engine.chime(3);
  wait_until_idle(engine);
  expect_three_chimes_a_second_apart(recorder, GetParam() == PipeWireServer::Graph::kAsShipped);
}

INSTANTIATE_TEST_SUITE_P(Graphs, PipeWireTest,
                         testing::Values(PipeWireServer::Graph::kPinned,
                                         PipeWireServer::Graph::kAsShipped));

}  // namespace
