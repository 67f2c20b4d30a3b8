// SPDX-License-Identifier: MIT
#include "audio/sound.h"

#include "audio/timing.h"

// Turns a sound's bytes into whole frames, and frames into playing time at the output's fixed
// rate.
std::int64_t frames_of(const Sound& sound) {
  // Bytes short of a whole frame are not counted: 10 bytes give 2 frames.
  return static_cast<std::int64_t>(sound.size()) / kBytesPerFrame;
}

std::chrono::steady_clock::duration frames_time(std::int64_t frames) {
  // Divided as doubles, then cut to whole clock ticks: 22050 frames give half a second, where
  // integer division would give 0.
  return std::chrono::duration_cast<std::chrono::steady_clock::duration>(
      std::chrono::duration<double>(static_cast<double>(frames) / audio_timing::kFrequency));
}
