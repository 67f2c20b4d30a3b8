// SPDX-License-Identifier: MIT
#pragma once

#include <SDL_mixer.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <vector>

// The length of `sound` in frames of the output.
std::int64_t frames_of(const Mix_Chunk& sound);

// The audio output, open for the lifetime of this object. SDL_mixer has one mixer per process,
// and no two threads may touch it while it is opened, used or closed: a second output waits
// until the first has closed. The audio subsystem is started and stopped with it: SDL's
// PulseAudio driver keeps a connection and a thread of its own while the subsystem runs, and a
// connection to a server that has since restarted stays dead.
//
// Sounds are placed on the output's own clock, the frames mixed since it opened, and the
// mixer's thread copies each into the stream at its frame. So where a sound starts does not
// depend on when any thread of the player wakes.
class AudioOutput {
 public:
  using Clock = std::chrono::steady_clock;

  // Throws std::runtime_error with SDL's message if the output cannot be opened.
  explicit AudioOutput(int chunk_frames);
  AudioOutput(const AudioOutput&) = delete;
  AudioOutput& operator=(const AudioOutput&) = delete;
  ~AudioOutput();

  // Frames mixed since the output opened.
  std::int64_t frames() const { return _frames; }

  // Puts `sound`, which must outlive the output, into the stream from `frame` on; of a sound
  // placed on frames already mixed, only the rest plays. A sound whose first frame comes to be
  // mixed after `latest` by the wall clock is dropped whole.
  void start_at(const Mix_Chunk& sound, std::int64_t frame,
                std::optional<std::chrono::system_clock::time_point> latest = std::nullopt);

  // Takes every placed sound out of the stream, from the next chunk the mixer makes; what the
  // server already holds still sounds.
  void halt();

  // The frame that reaches the sink at `when`, estimated from the pace at which the server has
  // asked for the stream; none until the stream has played for a moment.
  std::optional<std::int64_t> frame_heard_at(Clock::time_point when) const;

  // Waits until `frame` has been mixed, or about as long as that takes: an output whose server
  // has gone mixes nothing more.
  void wait_until(std::int64_t frame) const;

 private:
  struct Placed {
    const Mix_Chunk* sound;
    std::int64_t frame;
    std::optional<std::chrono::system_clock::time_point> latest;
  };

  static void mix(void* self, Uint8* stream, int bytes);
  void note_pace(std::int64_t frame);

  static std::mutex _one_at_a_time;
  std::unique_lock<std::mutex> _open{_one_at_a_time};

  std::atomic<std::int64_t> _frames = 0;
  // Shared with the mixer's thread.
  mutable std::mutex _mutex;
  std::vector<Placed> _placed;
  std::optional<Clock::time_point> _first_mix;
  std::optional<Clock::time_point> _last_mix;
  // When the server made each of its latest requests after the start-up burst, and the frame
  // the first chunk of each began at: the stream's pace, without what the server did long ago.
  struct Request {
    Clock::time_point at;
    std::int64_t frame;
  };
  std::array<Request, 256> _requests{};
  std::size_t _request_count = 0;
};
