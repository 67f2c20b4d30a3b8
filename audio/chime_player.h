// SPDX-License-Identifier: MIT
#pragma once

#include <chrono>

// What the clock tells the chime player: a chime that may fall due at a coming second 0, a
// sequence now (one chime when it is due, three for the test button), or that the minute is
// not due. The player decides from what it is doing.
class ChimePlayer {
 public:
  virtual ~ChimePlayer() = default;

  // Plays `times` chimes now, `gap_ms` apart from start to start; one chime is the readied one,
  // if any.
  virtual void chime(int times, int gap_ms) = 0;
  // A chime may fall due at `due`, to sound at the latest `late_window` after it.
  virtual void get_ready(std::chrono::steady_clock::time_point due,
                         std::chrono::seconds late_window) = 0;
  // The minute is not due.
  virtual void call_off() = 0;
};
