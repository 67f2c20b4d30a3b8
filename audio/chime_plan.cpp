// SPDX-License-Identifier: MIT
#include "audio/chime_plan.h"

#include <algorithm>

// Lays the chimes out at one fixed spacing; zero times leaves starts empty and end equal to first.
ChimePlan plan_chimes(std::int64_t first, int times, int gap_ms, std::int64_t sound_frames,
                      std::int64_t drain_frames, int frequency) {
  // At 48000 Hz a 1000 ms gap is 48000 frames, but a 60000-frame sound stretches it to 60000.
  const std::int64_t wait = std::max(sound_frames, std::int64_t{gap_ms} * frequency / 1000);
  ChimePlan plan{{}, first};
  for (int i = 0; i < times; ++i) {
    const std::int64_t start = first + i * wait;
    plan.starts.push_back(start);
    plan.end = std::max(start + wait, start + sound_frames + drain_frames);
  }
  return plan;
}
