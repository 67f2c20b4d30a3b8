// SPDX-License-Identifier: MIT
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

#include "audio/chime_player.h"
#include "audio/tone.h"

// The chime player. Each accepted request plays on a detached thread of its own, so the GUI
// thread never waits for sound; a request that arrives while a sequence plays is dropped. A
// sequence waits for its output as long as start-up does, and no longer: while the sound
// server does not answer, each chime is dropped, and the first such is reported.
class ChimeEngine : public ChimePlayer {
 public:
  using Clock = std::chrono::steady_clock;

  // Opens the audio output, which throws if it cannot be opened or no sound server answers
  // within a few seconds, and builds the sound from `tone`. A sound that cannot be built is
  // reported once on standard output, and every request is then dropped.
  explicit ChimeEngine(const std::function<WavBytes()>& tone = [] { return make_tone(); });

  // Plays `times` chimes, `gap_ms` apart from start to start but never overlapping. A request
  // for one chime while a readied chime waits for its answer commits that chime instead.
  void chime(int times = 1, int gap_ms = 1000) override;

  // Readies the player for one chime that may fall due `ahead` from now: opens the output and
  // places the chime so that it reaches the sink then. The chime is provisional until the
  // answer: chime() commits it, call_off() halts it, and without an answer within `late_window`
  // after it falls due it plays. Whatever holds the answer or the sound up (a stopped process, a
  // stopped sound server), it starts no later than `late_window` after it falls due by the wall
  // clock, or not at all. Dropped, as a request is, while a sequence plays.
  void get_ready(Clock::duration ahead, std::chrono::seconds late_window) override;

  // Halts a readied chime that waits for its answer, and closes the output; otherwise does
  // nothing.
  void call_off() override;

  bool loaded() const;
  bool chiming() const;

 private:
  struct Player;
  struct Readied;
  static void _play(const std::shared_ptr<Player>& player, int times, int gap_ms,
                    std::optional<Readied> readied);

  // Shared with every sequence's thread, so that nothing a thread touches goes away before
  // it ends, whenever the program ends.
  std::shared_ptr<Player> _player;
};
