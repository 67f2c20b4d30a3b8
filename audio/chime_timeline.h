// SPDX-License-Identifier: MIT
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>

#include "audio/audio_output.h"

class ReportedLatency;

// What the player is doing, in one place, under one lock: idle, readied for a chime that may
// fall due at a second 0, or sounding a sequence. The GUI thread tells it what it knows, and it
// decides from where it stands; each sequence plays on a detached thread of its own, which
// opens an output, plays and closes it.
//
// A readied chime's path: the tick at second 58 or 59 readies it -> its thread opens the output
// and learns the stream's pace -> a quarter second before second 0 it places the chime at the
// frame that reaches the sink at second 0 -> the tick at 0 commits it, or a change of the
// settings that leaves the minute no longer due calls it off first. Until its first frame is
// mixed it is a plan, which drops no request: a test press takes its place, and a call-off takes
// it back unheard; the next word that says the minute is due again puts it back. Without any word
// it plays at its frame, so a GUI thread that is held up does not silence it; a chime that would
// start more than its late window after second 0 by the wall clock (a stopped process or sound
// server) is dropped whole by the output.
class ChimeTimeline : public std::enable_shared_from_this<ChimeTimeline> {
 public:
  using Clock = std::chrono::steady_clock;

  enum class Stage { kIdle, kReadied, kSounding };

  // Plays `sound`, in the output's own format.
  explicit ChimeTimeline(Sound sound);
  ChimeTimeline(const ChimeTimeline&) = delete;
  ChimeTimeline& operator=(const ChimeTimeline&) = delete;

  // A chime may fall due at `due`: readies one while idle; puts a called-off one back.
  void get_ready(Clock::time_point due, std::chrono::seconds late_window);

  // `times` chimes now, `gap_ms` apart from start to start; while one chime is readied, a
  // request for one is that chime, due now, and a longer one takes its place. Dropped while a
  // sequence sounds.
  void chime(int times, int gap_ms);

  // The minute is not due: takes a readied chime back unheard, or halts it if it has begun
  // without being asked for. A sequence that was asked for goes on.
  void call_off();

  Stage stage() const;

 private:
  struct Readied {
    Clock::time_point due;
    std::chrono::seconds late_window;
    // The latest moment at which the chime may start, by the wall clock, which also runs on
    // while the machine sleeps.
    std::chrono::system_clock::time_point latest;
  };
  struct Sequence {
    int times;
    int gap_ms;
  };

  // Starts the thread of a sequence; without one, goes back to idle and says why.
  void _start(std::unique_lock<std::mutex>& lock);
  void _run();
  void _play_now(AudioOutput& output, Sequence sequence, std::unique_lock<std::mutex>& lock);
  void _play_readied(AudioOutput& output, ReportedLatency* latency,
                     std::unique_lock<std::mutex>& lock);
  // The first line of each run of failures; the rest say the same.
  void _report(const std::string& error);

  const Sound _sound;

  mutable std::mutex _mutex;
  // Wakes a sequence's thread for each word the GUI thread gives.
  std::condition_variable _told;
  Stage _stage = Stage::kIdle;
  // A sequence asked for now, while sounding; or what takes a readied chime's place.
  std::optional<Sequence> _sequence;
  // The readied chime, until its sequence ends.
  std::optional<Readied> _readied;
  bool _committed = false;
  bool _called_off = false;
  bool _halted = false;
  // The output of the sequence's thread, while open, and the frame at which the readied chime
  // stands on it, while placed.
  AudioOutput* _output = nullptr;
  std::optional<std::int64_t> _placed_at;
  // The due moment of the last readied chime that sounded without being asked for: a late tick
  // that asks for it then is answered by it.
  std::optional<Readied> _sounded_unasked;
  bool _failing = false;
};
