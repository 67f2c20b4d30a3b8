// SPDX-License-Identifier: MIT
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <vector>

// Whether the chime that starts at `onset` in a recording sounds whole. Where the server
// resamples, no sample is the tone's own, and a whole tone is one without a silence in it.
testing::AssertionResult sounds_whole(const std::vector<int>& samples, std::size_t onset,
                                      bool resampled = false);

// Whether each chime of a sequence starts a second after the one before it, within 2 ms, as
// the frames of one recording count it; where the server resamples, within 2 ms and a period
// of its graph, which its monitor may drop or repeat.
testing::AssertionResult a_second_apart(const std::vector<std::size_t>& onsets,
                                        bool resampled = false);

// Whether sound and its timing are measured in this build. The sanitizers slow a player and
// the servers' clients down so much that a gap, a late chunk or a slow close says nothing of
// the clock; in their builds the tests check what a sequence does, not how it sounds.
constexpr bool kSoundMeasured = TOLVANE_SOUND_MEASURED;
