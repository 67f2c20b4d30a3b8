// SPDX-License-Identifier: MIT
#pragma once

#include <chrono>
#include <vector>

#include "audio/chime_player.h"
#include "clock/local_time.h"

// A player that plays nothing and keeps every call the clock made of it, with the time the
// clock read at that moment.
class RecordingPlayer : public ChimePlayer {
 public:
  enum class Asked { kChime, kGetReady, kCallOff };
  struct Call {
    Asked asked;
    Instant at;
    int times = 0;
    std::chrono::steady_clock::time_point due{};
    std::chrono::seconds late_window{};
  };

  // `now` tells the time of each call: the clock's own time source.
  explicit RecordingPlayer(const Instant& now) : _now(now) {}

  void chime(int times, int) override { calls.push_back({Asked::kChime, _now, times}); }
  void get_ready(std::chrono::steady_clock::time_point due,
                 std::chrono::seconds late_window) override {
    calls.push_back({Asked::kGetReady, _now, 0, due, late_window});
  }
  void call_off() override { calls.push_back({Asked::kCallOff, _now}); }

  // The calls of one kind.
  std::vector<Call> of(Asked asked) const {
    std::vector<Call> found;
    for (const Call& call : calls) {
      if (call.asked == asked) found.push_back(call);
    }
    return found;
  }

  std::vector<Call> calls;

 private:
  const Instant& _now;
};
