// SPDX-License-Identifier: MIT
#pragma once

#include <chrono>
#include <memory>
#include <optional>

#include "audio/audio_output.h"

struct pa_mainloop;
struct pa_context;

// What a PulseAudio server reports of the delay from the clock's own stream to its sink: the
// part of the stream it holds, and the sink's latency, which takes in a sound card's own
// buffer. Asked over a connection of its own, beside SDL's, of the server that SDL's PulseAudio
// driver plays to, and only while that driver is the one in use. PipeWire's PulseAudio layer
// reports no delay for a stream, and a loopback's delay is not its sink's: there the stream's
// pace alone places the chime.
class ReportedLatency {
 public:
  using Clock = AudioOutput::Clock;

  // Connects, waiting for the server until `deadline`; none if it does not answer by then or
  // the output does not play through SDL's PulseAudio driver.
  static std::unique_ptr<ReportedLatency> connect(Clock::time_point deadline);
  ReportedLatency(const ReportedLatency&) = delete;
  ReportedLatency& operator=(const ReportedLatency&) = delete;
  ~ReportedLatency();

  // When frame 0 of `output` reached, or would have reached, the sink, by a few readings of
  // what the server reports for this process's stream taken by `deadline`; none where it reports
  // no delay.
  std::optional<Clock::time_point> heard_start(const AudioOutput& output,
                                               Clock::time_point deadline);

 private:
  ReportedLatency();
  template <class Done>
  bool _run_until(const Done& done, Clock::time_point deadline);
  // One reading: when frame 0 was heard, if the mixer made no frame while the server answered.
  std::optional<Clock::time_point> _read_once(const AudioOutput& output,
                                              Clock::time_point deadline);

  pa_mainloop* _loop;
  pa_context* _context = nullptr;
};
