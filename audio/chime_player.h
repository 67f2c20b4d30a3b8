// SPDX-License-Identifier: MIT
#pragma once

#include <chrono>

// What the clock asks of the chime player: a sequence now, or one chime readied for a second 0
// that may fall due, then committed or called off.
class ChimePlayer {
 public:
  virtual ~ChimePlayer() = default;

  // Plays `times` chimes, `gap_ms` apart from start to start; one chime commits a readied one.
  virtual void chime(int times, int gap_ms) = 0;
  // Readies one chime that may fall due `ahead` from now, to sound at the latest `late_window`
  // after it.
  virtual void get_ready(std::chrono::steady_clock::duration ahead,
                         std::chrono::seconds late_window) = 0;
  // Halts a readied chime that waits for its answer.
  virtual void call_off() = 0;
};
