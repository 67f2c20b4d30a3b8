// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <vector>

// Where the chimes of one sequence go on the output's own clock, in frames mixed since it
// opened.
struct ChimePlan {
  // The frame at which each chime starts.
  std::vector<std::int64_t> starts;
  // The frame until which the output stays open.
  std::int64_t end;

  bool operator==(const ChimePlan&) const = default;
};

// `times` chimes of `sound_frames` each, the first at `first` and each next one `gap_ms` after
// the start of the one before, but never before that one has ended. The output stays open for
// the sequence's whole time, and until the last chime has played through the server, which may
// hold `drain_frames` of it when the mixer has put it out.
ChimePlan plan_chimes(std::int64_t first, int times, int gap_ms, std::int64_t sound_frames,
                      std::int64_t drain_frames, int frequency);
