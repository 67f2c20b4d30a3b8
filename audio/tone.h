// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <vector>

// A complete PCM WAV file held in memory.
using WavBytes = std::vector<std::uint8_t>;

// The chime: a sine whose loudness decays by e^-4 per second, as a mono 16-bit WAV. Fails with
// std::range_error when a sample does not fit 16 bits, which only a volume above 1 can cause.
WavBytes make_tone(double freq = 880, double duration = 0.5, double volume = 0.5,
                   int sample_rate = 44100);
