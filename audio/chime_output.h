// SPDX-License-Identifier: MIT
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>

#include "audio/sound.h"

// What the player's timeline asks of an open output: sounds placed at frames of the output's
// own clock, the frames mixed since it opened, and the pace at which the sink takes them. The
// audio output is one; a table test's is another, whose frames the test moves on.
class ChimeOutput {
 public:
  using Clock = std::chrono::steady_clock;

  virtual ~ChimeOutput() = default;

  // Frames mixed since the output opened.
  virtual std::int64_t frames() const = 0;

  // Puts `sound`, which must outlive the output, into the stream from `frame` on; of a sound
  // placed on frames already mixed, only the rest plays. A sound whose first frame comes to be
  // mixed after `latest` by the wall clock is dropped whole.
  virtual void start_at(const Sound& sound, std::int64_t frame,
                        std::optional<std::chrono::system_clock::time_point> latest) = 0;

  // Takes the sound placed at `frame` out of the stream, unless its first frame has been mixed,
  // whether it still plays or has played through; whether it was taken.
  virtual bool take_back(std::int64_t frame) = 0;

  // Takes every placed sound out of the stream, from the next chunk the mixer makes; what the
  // server already holds still sounds.
  virtual void halt() = 0;

  // The frame that reaches the sink at `when`, from the pace at which the server asks for the
  // stream; none until the stream has played for a moment.
  virtual std::optional<std::int64_t> frame_heard_at(Clock::time_point when) const = 0;
};
