// SPDX-License-Identifier: MIT
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

#include "audio/chime_player.h"
#include "audio/chime_timeline.h"
#include "audio/tone.h"

// The chime player. Each accepted request plays on a detached thread of its own, which opens an
// output, plays and closes it, so the GUI thread never waits for sound; a request that arrives
// while a sequence plays is dropped. What it is doing is its timeline's one value (see
// ChimeTimeline), under one lock. A sequence waits for its output as long as start-up does, and
// tries once more where a chime can still be on time; while the sound server does not answer,
// each chime is dropped, and the first such is reported. When the player goes, every thread
// closes its output at once, and the player waits a moment for that.
class ChimeEngine : public ChimePlayer {
 public:
  using Clock = std::chrono::steady_clock;

  // Opens the audio output, which throws if it cannot be opened or no sound server answers
  // within a few seconds, and builds the sound from `tone`. A sound that cannot be built is
  // reported once on standard output, and every request is then dropped.
  explicit ChimeEngine(const std::function<WavBytes()>& tone = [] { return make_tone(); });
  ChimeEngine(const ChimeEngine&) = delete;
  ChimeEngine& operator=(const ChimeEngine&) = delete;
  ~ChimeEngine() override;

  // Plays `times` chimes, `gap_ms` apart from start to start but never overlapping. A request
  // for one chime while one is readied commits that chime; a longer one takes its place.
  void chime(int times = 1, int gap_ms = 1000) override;

  // Readies one chime that may fall due at `due`: opens the output and places the chime so that
  // it reaches the sink then. Unless call_off() takes it back, it plays; whatever holds it up (a
  // stopped process, a stopped sound server), it starts no later than `late_window` after it
  // falls due by the wall clock, or not at all.
  void get_ready(Clock::time_point due, std::chrono::seconds late_window) override;

  // Takes back a readied chime before it is heard; halts one that sounds without having been
  // asked for. One that the mixer has reached, or is about to, is halted at its second 0 unless
  // get_ready() wants it again first.
  void call_off() override;

  bool loaded() const { return _shared != nullptr; }

 private:
  // What the GUI thread and every sequence's thread share; it outlives the player while a
  // thread still runs.
  struct Shared {
    explicit Shared(Sound sound) : sound(std::move(sound)), timeline(this->sound) {}
    const Sound sound;
    std::mutex mutex;
    // Wakes a sequence's thread for each word the GUI thread gives, and the player that goes
    // for each thread that ends.
    std::condition_variable told;
    ChimeTimeline timeline;
    int threads = 0;
    // The player went before every thread had ended: the last one frees this.
    bool left_behind = false;
    bool failing = false;
  };

  // Starts a sequence's thread if the timeline asks for one.
  void _start(bool wanted, std::unique_lock<std::mutex>& lock);
  static void _run(std::shared_ptr<Shared> shared) noexcept;

  // None when the sound could not be built.
  std::shared_ptr<Shared> _shared;
};
