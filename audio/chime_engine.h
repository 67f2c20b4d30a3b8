// SPDX-License-Identifier: MIT
#pragma once

#include <functional>
#include <memory>

#include "audio/tone.h"

// The chime player. Each accepted request plays on a detached thread of its own, so the GUI
// thread never waits for sound; a request that arrives while a sequence plays is dropped.
class ChimeEngine {
 public:
  // Opens the audio output, which throws if it cannot be opened, and builds the sound from
  // `tone`. A sound that cannot be built is reported once on standard output, and every
  // request is then dropped.
  explicit ChimeEngine(const std::function<WavBytes()>& tone = [] { return make_tone(); });

  // Plays `times` chimes, `gap_ms` apart from start to start but never overlapping.
  void chime(int times = 1, int gap_ms = 1000);

  bool loaded() const;
  bool chiming() const;

 private:
  struct Player;
  static void _play(const std::shared_ptr<Player>& player, int times, int gap_ms);

  // Shared with every sequence's thread, so that nothing a thread touches goes away before
  // it ends, whenever the program ends.
  std::shared_ptr<Player> _player;
};
