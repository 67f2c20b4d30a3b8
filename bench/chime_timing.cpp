// SPDX-License-Identifier: MIT
// How far from second 0 a scheduled chime reaches the sink of a real sound server, and how far
// apart the test button's chimes land there: on PulseAudio with suspend-on-idle, on PipeWire as
// Debian ships it (48 kHz, its default period), and on PulseAudio feeding a sound card through a
// pipe sink that reports the card's delay. The real clock, panel, player and event loop run on
// a private X server, with an interval of 1; the time of day is the system clock moved forward
// after each chime to four seconds before the next minute, so that a minute falls due every
// few seconds, and set to second 50 as each rig starts. A recorder on the sink's monitor, or the
// card, tells when each chime arrived (see tests/support/sink_recorder.h for the error bar). With a
// second argument, that many busy loops run alongside.

#include "audio/chime_engine.h"
#include "clock/analogue_clock.h"
#include "tests/support/child_process.h"
#include "tests/support/program_under_test.h"
#include "tests/support/sink_recorder.h"
#include "tests/support/sound_server.h"
#include "tests/support/temp_folder.h"
#include "tests/support/xvfb.h"
#include "tk/one_shot_timer.h"

namespace {

using namespace std::chrono_literals;
using SystemClock = std::chrono::system_clock;

double ms(SystemClock::duration duration) {
  return std::chrono::duration<double, std::milli>(duration).count();
}

double percentile(std::vector<double> values, double p) {
  std::sort(values.begin(), values.end());
  return values[std::min(values.size() - 1, static_cast<std::size_t>(p * values.size()))];
}

void print_row(const char* what, const std::vector<double>& values) {
  std::printf("  %-44s %8.2f %8.2f %8.2f\n", what, percentile(values, 0), percentile(values, 0.5),
              percentile(values, 1));
}

// Recorded at the sink's monitor, or at `card` where one plays the sink.
template <typename SoundServer>
void measure(const char* name, const SoundServer& server, int minutes,
             const std::optional<SinkRecorder::SoundCard>& card = std::nullopt) {
  const PlayerEnvironment environment(server.address());
  const TempFolder folder;
  const auto recording = card ? std::make_unique<SinkRecorder>(*card)
                              : std::make_unique<SinkRecorder>(server.address());
  SinkRecorder& recorder = *recording;

  // The clock starts at second 50, so that its first tick, which runs as it is made, never
  // reads a due second 0 itself: a clock started within a due second 0 chimes at once, late by
  // as much as it started into the second. Each rig ends about 16 s past a second 0 of its own,
  // so a rig of 12 minutes started the next inside one.
  SystemClock::duration offset =
      std::chrono::seconds(50 - to_local_time(SystemClock::now()).second);
  SystemClock::time_point due_fake{};
  std::vector<SystemClock::time_point> due_real;
  std::vector<double> request_ms, onset_ms;

  tk::MainWindow root;
  ChimeEngine chimer;
  SettingsPanel settings(root, settings_file_in(folder.path()));
  settings.interval_var.set("1");
  settings.start_var.set("00:00");
  settings.end_var.set("23:59");
  AnalogueClock clock(root, &chimer, &settings, [&] {
    const auto now = SystemClock::now() + offset;
    if (to_local_time(now).second == 0 &&
        std::chrono::floor<std::chrono::seconds>(now) != due_fake) {
      due_fake = std::chrono::floor<std::chrono::seconds>(now);
      due_real.push_back(due_fake - offset);
      request_ms.push_back(ms(now - due_fake));
    }
    return now;
  });

  // Once a chime has reached the sink, and the minute's tick at second 0 has run (from second 1
  // of the minute on), skip ahead to four seconds before the next minute. The readied chime
  // needs no tick, and its onset can reach the recording before the tick that comes a few
  // milliseconds into second 0: a skip then went back from second 59, so no tick read that
  // second 0, and the chime was matched to the minute before, 4 s late.
  std::size_t heard = 0;
  std::function<void()> check;
  tk::OneShotTimer poll(root, [&check] { check(); });
  check = [&] {
    const auto onsets = chime_onsets(recorder.left_samples());
    const int second = to_local_time(SystemClock::now() + offset).second;
    if (onsets.size() > heard && second >= 1 && second < 50) {
      heard = onsets.size();
      onset_ms.push_back(ms(recorder.time_of(onsets.back()) - due_real.back()));
      offset += std::chrono::seconds(56 - second);
    }
    if (static_cast<int>(onset_ms.size()) >= minutes) {
      root.call({"destroy", "."});
    } else {
      poll.arm(100);
    }
  };
  poll.arm(100);
  root.run();

  // The test button's sequences, one after another.
  std::vector<double> spacing_ms;
  for (int press = 0; press < 5; ++press) {
    wait_until_unused(server.address(), 20s);
    const std::size_t before = chime_onsets(recorder.left_samples()).size();
    chimer.chime(3);
    const auto onsets = recorder.wait_for_onsets(before + 3, 10s);
    for (std::size_t i = before + 1; i < onsets.size(); ++i) {
      spacing_ms.push_back((double(onsets[i]) - double(onsets[i - 1])) * 1000 / 44100);
    }
  }

  std::printf("\n%s, over %zu due minutes and %zu test-chime gaps   min      p50      max\n", name,
              onset_ms.size(), spacing_ms.size());
  print_row("tick that reads second 0, ms after it", request_ms);
  print_row("chime reaching the sink, ms after second 0", onset_ms);
  print_row("test chimes, ms from start to start", spacing_ms);
}

}  // namespace

int main(int argc, char** argv) {
  const int minutes = argc > 1 ? std::atoi(argv[1]) : 60;
  const int busy_loops = argc > 2 ? std::atoi(argv[2]) : 0;
  const Xvfb x;
  setenv("DISPLAY", x.display().c_str(), 1);
  const TempFolder load_output;
  std::vector<std::unique_ptr<ChildProcess>> load;
  for (int i = 0; i < busy_loops; ++i) {
    load.push_back(
        std::make_unique<ChildProcess>(std::vector<std::string>{"sh", "-c", "while :; do :; done"},
                                       ChildProcess::Environment{}, load_output.path().string()));
  }
  std::printf("%d busy loops on %u cores\n", busy_loops, std::thread::hardware_concurrency());
  // The recorder keeps the sink awake, as a desktop's sound keeps its card's.
  measure("PulseAudio with suspend-on-idle", PulseServer(true), minutes);
  measure("PipeWire as Debian ships it, through its PulseAudio layer",
          PipeWireServer(PipeWireServer::Graph::kAsShipped), minutes);
  const PulseServer card_server(false, PulseServer::Sink::kCard);
  measure("PulseAudio feeding a sound card that holds up to 46 ms", card_server, minutes,
          SinkRecorder::SoundCard{card_server.card_fifo()});
}
