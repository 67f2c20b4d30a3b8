// SPDX-License-Identifier: MIT
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <semaphore>
#include <string>
#include <vector>

#include "audio/chime_output.h"

// What an opening says when it has waited as long as it may: a stopped sound server takes the
// connection and never answers, and holds up a close in the same way.
std::string no_answer_error();

// The audio output, open for the lifetime of this object. SDL_mixer has one mixer per process,
// and no two threads may touch it while it is opened, used or closed: a second output waits
// until the first has closed. The audio subsystem is started and stopped with it: SDL's
// PulseAudio driver keeps a connection and a thread of its own while the subsystem runs, and a
// connection to a server that has since restarted stays dead.
//
// Sounds are placed on the output's own clock, the frames mixed since it opened, and the
// mixer's thread copies each into the stream at its frame. So where a sound starts does not
// depend on when any thread of the player wakes.
class AudioOutput : public ChimeOutput {
 public:
  // Throws std::runtime_error with SDL's message for each driver tried if the output cannot be
  // opened, or no_answer_error() if the output before it has not closed by `deadline`.
  AudioOutput(int chunk_frames, Clock::time_point deadline);
  AudioOutput(const AudioOutput&) = delete;
  AudioOutput& operator=(const AudioOutput&) = delete;
  ~AudioOutput() override;

  std::int64_t frames() const override { return _frames; }
  void start_at(const Sound& sound, std::int64_t frame,
                std::optional<std::chrono::system_clock::time_point> latest) override;
  bool take_back(std::int64_t frame) override;
  void halt() override;
  std::optional<std::int64_t> frame_heard_at(Clock::time_point when) const override;

 private:
  struct Placed {
    const Sound* sound;
    std::int64_t frame;
    std::optional<std::chrono::system_clock::time_point> latest;
  };

  // SDL's Uint8 is std::uint8_t, so that this header needs none of SDL's.
  static void _mix(void* self, std::uint8_t* stream, int bytes);
  void _note_pace(std::int64_t frame);

  // The one mixer, held from before the output opens until after it has closed. A semaphore,
  // not a mutex: the thread that closes may not be the one that opened. SDL_mixer's mixer is
  // one per process, and so is the semaphore that stands for it.
  class Mixer {
   public:
    explicit Mixer(Clock::time_point deadline);
    Mixer(const Mixer&) = delete;
    Mixer& operator=(const Mixer&) = delete;
    ~Mixer() { _free.release(); }

   private:
    static std::binary_semaphore _free;
  };
  Mixer _mixer;

  // Written under the lock, so that whatever looks at the placed sounds under it knows which
  // of their frames are mixed; read without it.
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
