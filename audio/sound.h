// SPDX-License-Identifier: MIT
#pragma once

#include <chrono>
#include <cstdint>
#include <vector>

// A sound in the output's own format: 16-bit stereo frames at audio_timing::kFrequency.
using Sound = std::vector<std::uint8_t>;

constexpr int kBytesPerFrame = 4;

// The length of `sound` in frames of the output.
std::int64_t frames_of(const Sound& sound);

// How long `frames` of the output play.
std::chrono::steady_clock::duration frames_time(std::int64_t frames);
