// SPDX-License-Identifier: MIT
#pragma once

#include <chrono>

// The wall clock of this process, for a process run with libfaketime preloaded, reading the
// clock's offset from the file that FAKETIME_TIMESTAMP_FILE names at every reading
// (FAKETIME_NO_CACHE=1); the monotonic clock stays the real one (DONT_FAKE_MONOTONIC=1).
class WallClock {
 public:
  // Starts at the real time, whatever an earlier run left in the file.
  WallClock();
  WallClock(const WallClock&) = delete;
  WallClock& operator=(const WallClock&) = delete;
  ~WallClock();

  // Sets it to read `to` now, as NTP or a user would.
  void set(std::chrono::system_clock::time_point to);

 private:
  void write() const;

  const char* _file;
  std::chrono::duration<double> _offset{0};
};
