// SPDX-License-Identifier: MIT
#include "tests/support/sound_checks.h"

#include <cstdlib>

#include "tests/support/program_under_test.h"

namespace {

// The recorder takes 44100 frames a second, so this many frames between two onsets is exactly one
// second.
constexpr long kSecondFrames = 44100;
// At 44100 frames a second, 2 ms is 88.2 frames, rounded down here.
constexpr long kSpacingTolerance = 88;
// Where the server resamples, its monitor drops or repeats a period of the recording now and
// then: 512 frames of its 48 kHz graph, 470 of the recording's.
constexpr long kResampledPeriod = 470;

}  // namespace

testing::AssertionResult sounds_whole(const std::vector<int>& samples, std::size_t onset,
                                      bool resampled) {
  if (!kSoundMeasured) return testing::AssertionSuccess();
  if (resampled) {
    // A run of 7 silent frames still passes, and one of 8 fails.
    const std::size_t silence = longest_silence_in_tone(samples, onset);
    if (silence < 8) return testing::AssertionSuccess();
    return testing::AssertionFailure() << silence << " frames of silence inside the tone";
  }
  const std::size_t off = frames_off_tone(samples, onset);
  if (off == 0) return testing::AssertionSuccess();
  return testing::AssertionFailure() << off << " frames differ from the tone's own";
}

testing::AssertionResult a_second_apart(const std::vector<std::size_t>& onsets, bool resampled) {
  if (!kSoundMeasured) return testing::AssertionSuccess();
  // Plain recordings pass with 44012 to 44188 frames between onsets; resampled ones have 88 + 470
  // = 558 frames of play, so 43542 to 44658.
  const long tolerance = kSpacingTolerance + (resampled ? kResampledPeriod : 0);
  // The loop starts at the second onset, so an empty list or a single chime succeeds; callers that
  // need a number of chimes must check it themselves.
  for (std::size_t i = 1; i < onsets.size(); ++i) {
    // The casts come before the subtraction, so that onsets out of order give a negative distance
    // instead of a huge unsigned one.
    const long between = static_cast<long>(onsets[i]) - static_cast<long>(onsets[i - 1]);
    if (std::abs(between - kSecondFrames) > tolerance) {
      return testing::AssertionFailure()
             << "chimes " << i - 1 << " and " << i << " start " << between << " frames apart";
    }
  }
  return testing::AssertionSuccess();
}
