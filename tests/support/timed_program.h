// SPDX-License-Identifier: MIT
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "clock/local_time.h"
#include "tests/support/child_process.h"
#include "tests/support/program_under_test.h"
#include "tests/support/sink_recorder.h"
#include "tests/support/sound_server.h"
#include "tests/support/temp_folder.h"
#include "tests/support/x_window.h"
#include "tests/support/xvfb.h"

inline constexpr const char* kSlowStart =
    "start-up took longer than the time left before the test acts";

// Checks every row at once, each on a thread of its own: each waits on the real clock, with a
// server, a display and a program of its own.
template <class Row, std::size_t N, class Check>
void check_at_once(const Row (&rows)[N], const Check& check) {
  std::vector<std::jthread> threads;
  for (const Row& row : rows) threads.emplace_back([&check, &row] { check(row); });
}

// The moment 07:mm:ss.ms on 2026-06-01, the morning on which a timed program's clock starts.
Instant at_7(int minute, int second, int millisecond = 0);

// A chime due every minute of the day.
inline constexpr const char* kEveryMinute =
    R"({"interval": "1", "start": "00:00", "end": "23:59", "enabled": true})";

// The real program with chimes due every minute, on a display and a sound server of its own,
// with its chimes recorded at the sink and its clock set by libfaketime to read 07:29:`second`
// (at_7) once its window is shown; the test's time zone is to be UTC, as the program's is. The
// clock can be stepped while it runs. Closing it expects a success status and `expected_output`.
// Until its window is shown, the program's clock reads a moment well clear of a due minute: a
// sanitizer's build that starts beside the other passes' on two busy cores took more than 10 s
// to show its window, and a start-up that slow is to take nothing from the time that the test
// leaves before it acts.
class TimedProgram {
 public:
  // PulseAudio, or PipeWire as Debian ships it, which resamples the chime to 48 kHz, recorded at
  // the sink's monitor; or PulseAudio feeding a sound card, recorded as the card takes it, which
  // goes on recording while the server restarts.
  enum class Server { kPulseAudio, kPipeWire, kSoundCard };

  explicit TimedProgram(int second, Server server = Server::kPulseAudio);
  TimedProgram(const TimedProgram&) = delete;
  TimedProgram& operator=(const TimedProgram&) = delete;
  ~TimedProgram();

  // The real moment at which the program's clock reads `fake`.
  Instant real(Instant fake) const { return clock.real(fake); }
  void wait_until(Instant fake) const;
  // Whether the program is up before its clock reads `fake`, at which the test first acts on
  // it: a test thread that a loaded machine holds up may find that moment gone.
  bool started_before(Instant fake) const;
  // Steps the program's clock so that it reads `fake` now.
  void step_to(Instant fake);
  // The chimes that reached the sink between the real moments `from` and `to`, with the real
  // moment each began.
  std::vector<std::pair<std::size_t, Instant>> onsets_between(Instant from, Instant to) const;

  bool resampled() const { return pipewire != nullptr; }

  const std::unique_ptr<PulseServer> pulse;
  const std::unique_ptr<PipeWireServer> pipewire;
  SinkRecorder recorder;
  TempFolder folder;
  FakeClock clock;
  Xvfb display;
  XWindowProbe x{display.display()};
  std::unique_ptr<ChildProcess> program;
  std::optional<unsigned long> window;
  std::string expected_output;
};
