// SPDX-License-Identifier: MIT
#include "audio/chime_plan.h"

#include <gtest/gtest.h>

namespace {

// The standard tone at 44.1 kHz is 22050 frames long; the server may hold 8820 more.
constexpr std::int64_t kSound = 22050;
// At 44100 frames a second this is 200 ms.
constexpr std::int64_t kDrain = 8820;

TEST(ChimePlan, StartsAndEndFromTimesGapAndTheSoundsLength) {
  struct Row {
    const char* why;
    std::int64_t first;
    int times;
    int gap_ms;
    ChimePlan plan;
  };
  // A gap of 1000 ms is 44100 frames. The next start comes after the gap or the sound, whichever
  // is longer: 200 ms is 8820 frames, so the second chime waits until 22050. The end is the last
  // start plus the gap or plus sound and drain, again the longer; 700 ms is 30870 frames, exactly
  // 22050 + 8820, where both agree.
  const Row rows[] = {
      {"no chime: nothing to wait for", 882, 0, 1000, {{}, 882}},
      {"one chime keeps the output for its second", 882, 1, 1000, {{882}, 882 + 44100}},
      {"three chimes a second apart", 0, 3, 1000, {{0, 44100, 88200}, 132300}},
      {"gap 0: back to back, the last one drained",
       100,
       3,
       0,
       {{100, 100 + kSound, 100 + 2 * kSound}, 100 + 3 * kSound + kDrain}},
      {"a gap shorter than the sound waits for the sound",
       0,
       2,
       200,
       {{0, kSound}, 2 * kSound + kDrain}},
      {"a gap just long enough to drain", 0, 1, 700, {{0}, kSound + kDrain}},
      {"a long gap", 0, 2, 5000, {{0, 220500}, 441000}},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(plan_chimes(row.first, row.times, row.gap_ms, kSound, kDrain, 44100), row.plan)
        << row.why;
  }
}

}  // namespace
