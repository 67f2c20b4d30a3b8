// SPDX-License-Identifier: MIT
#include "audio/chime_engine.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <thread>

#include "tests/support/captured_stdout.h"
#include "tests/support/poll.h"
#include "tests/support/program_under_test.h"
#include "tests/support/scoped_env.h"
#include "tests/support/sink_recorder.h"
#include "tests/support/sound_checks.h"
#include "tests/support/sound_server.h"
#include "tests/support/temp_folder.h"

namespace {

using namespace std::chrono_literals;

std::size_t thread_count() {
  const std::filesystem::directory_iterator tasks("/proc/self/task");
  return static_cast<std::size_t>(std::distance(begin(tasks), end(tasks)));
}

// The number of threads once it has come down to `expected`, or what it is after five seconds:
// a sequence's thread ends a moment after its stream, and the opening at start-up closes on a
// thread of its own.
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
  // The tone and the silence after it, as the driver writes them.
  std::vector<int> samples;
  std::vector<std::size_t> onsets;
  ASSERT_TRUE(poll_until(
      [&] {
        samples = left_samples(raw());
        onsets = chime_onsets(samples);
        return !onsets.empty() && samples.size() >= onsets[0] + 22150;
      },
      10s));
  ASSERT_EQ(onsets.size(), 1u);
  EXPECT_EQ(frames_off_tone(samples, onsets[0]), 0u);
  ASSERT_GE(samples.size(), onsets[0] + 22150);
  for (std::size_t i = 22050; i < 22150; ++i) ASSERT_EQ(samples[onsets[0] + i], 0);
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

// What is asked while a sequence plays is dropped, even before its thread has run.
TEST_F(PulseTest, ThreeChimesReachTheSinkASecondApartAsTheToneItself) {
  ChimeEngine engine;
  SinkRecorder recorder(server.address());
  engine.chime(3);
  engine.chime();
  ASSERT_EQ(recorder.wait_for_onsets(1, 10s).size(), 1u);
  engine.chime(3);
  engine.chime();

  expect_three_chimes_a_second_apart(recorder);
  // Whatever was taken for a fourth would have sounded by now.
  const auto onsets = recorder.wait_for_onsets(3, 10s);
  ASSERT_TRUE(recorder.wait_until_recorded(recorder.time_of(onsets.back()) + 2s, 10s));
  EXPECT_EQ(chime_onsets(recorder.left_samples()).size(), 3u);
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
// would have played: 3 s from its first chime, and 0.2 s more. A request then is taken, finds
// the output still taken by a close that waits for the server, and is dropped with one line.
TEST_F(PulseTest, AServerStoppedInASequenceHoldsThePlayerNoLongerThanTheSequence) {
  ChimeEngine engine;
  SinkRecorder recorder(server.address());
  engine.chime(3);
  const auto first = recorder.wait_for_onsets(1, 10s);
  ASSERT_EQ(first.size(), 1u);
  std::string printed;
  {
    const StoppedServer stopped(server.pid());
    // A loaded machine may wake the sequence's thread late for its end.
    std::this_thread::sleep_until(recorder.time_of(first[0]) + (kSoundMeasured ? 3500ms : 5s));
    const CapturedStdout captured;
    engine.chime(3);
    captured.wait_for_lines(1, 10s);
    printed = captured.text();
  }
  EXPECT_EQ(printed, "Could not play chime: no sound server answered within 5 s\n")
      << "the player was still held, or the request was taken and not said";
  // The close that waited for the server ends once it goes on, and the next request is heard.
  engine.chime();
  EXPECT_EQ(recorder.wait_for_onsets(2, 10s).size(), 2u);
}

TEST_F(PulseTest, WithoutAGapEachChimeStillWaitsForTheWholeSound) {
  ChimeEngine engine;
  SinkRecorder recorder(server.address());
  engine.chime(3, 0);
  // Back to back, the three chimes sound as one stretch of three tones' length.
  const auto onsets = recorder.wait_for_onsets(1, 10s);
  ASSERT_EQ(onsets.size(), 1u);
  ASSERT_TRUE(recorder.wait_until_recorded(recorder.time_of(onsets[0]) + 2s, 10s))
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
  ASSERT_TRUE(wait_until_unused(server.address(), 10s));
  EXPECT_EQ(thread_count_once(threads), threads);
  EXPECT_EQ(sink_state_once("SUSPENDED"), "SUSPENDED");
}

using RestartingPulseTest = PulseTest;

// Presses until a chime is heard, as a user would: a press while the last one still tries the
// server is dropped.
bool heard_when_pressed(ChimeEngine& engine, const std::string& server_address) {
  SinkRecorder recorder(server_address);
  for (int press = 0; press < 5; ++press) {
    engine.chime();
    if (!recorder.wait_for_onsets(1, 2s).empty()) return true;
  }
  return false;
}

TEST_F(RestartingPulseTest, AServerThatIsGoneIsReportedOnceAndHeardAgainOnItsReturn) {
  ChimeEngine engine;
  // What is printed while standard output is captured, and each step's outcome, is checked
  // after the capture, which would take the checks' own messages too.
  bool heard_first, said_gone, said_twice, heard_back, said_again;
  std::string gone, back, again;
  {
    const CapturedStdout captured;
    heard_first =
        heard_when_pressed(engine, server.address()) && wait_until_unused(server.address(), 10s);
    server.stop();
    engine.chime();
    said_gone = captured.wait_for_lines(1, 10s);
    gone = captured.text();
    engine.chime();
    said_twice = captured.wait_for_lines(2, 2s);

    server.start();
    heard_back =
        heard_when_pressed(engine, server.address()) && wait_until_unused(server.address(), 10s);
    back = captured.text();

    server.stop();
    engine.chime();
    said_again = captured.wait_for_lines(2, 10s);
    again = captured.text();
  }
  ASSERT_TRUE(heard_first);
  ASSERT_TRUE(said_gone) << "a server that is gone says nothing";
  EXPECT_EQ(gone.rfind("Could not play chime: ", 0), 0u) << gone;
  EXPECT_GT(gone.size(), std::string("Could not play chime: \n").size()) << gone;
  EXPECT_FALSE(said_twice) << "the same failure is reported again: " << back;
  EXPECT_TRUE(heard_back) << "the next request after a restart is not heard";
  EXPECT_EQ(back, gone) << "a success says something";
  ASSERT_TRUE(said_again) << "a new failure after a success is not said: " << again;
  EXPECT_EQ(again.substr(gone.size()).rfind("Could not play chime: ", 0), 0u) << again;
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
  expect_three_chimes_a_second_apart(recorder, GetParam() == PipeWireServer::Graph::kAsShipped);
}

INSTANTIATE_TEST_SUITE_P(Graphs, PipeWireTest,
                         testing::Values(PipeWireServer::Graph::kPinned,
                                         PipeWireServer::Graph::kAsShipped));

}  // namespace
