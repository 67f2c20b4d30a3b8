// SPDX-License-Identifier: MIT
#include "audio/audio_output.h"

#include <SDL.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <string>
#include <thread>

#include "audio/timing.h"

namespace {

using namespace audio_timing;

constexpr Uint16 kFormat = AUDIO_S16SYS;
constexpr int kChannels = 2;
constexpr int kBytesPerFrame = kChannels * SDL_AUDIO_BITSIZE(kFormat) / 8;

AudioOutput::Clock::duration frames_time(std::int64_t frames) {
  return std::chrono::duration_cast<AudioOutput::Clock::duration>(
      std::chrono::duration<double>(static_cast<double>(frames) / kFrequency));
}

}  // namespace

std::int64_t frames_of(const Mix_Chunk& sound) {
  return sound.alen / kBytesPerFrame;
}

std::mutex AudioOutput::_one_at_a_time;

AudioOutput::AudioOutput(int chunk_frames) {
  // SDL would otherwise take over SIGINT and SIGTERM, and the clock would ignore them.
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  // Starting audio is where SDL's PulseAudio and PipeWire drivers connect to their server; it
  // fails only when no driver it may try could start.
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
    throw std::runtime_error(std::string("no sound server answered: ") + SDL_GetError());
  }
  if (Mix_OpenAudioDevice(kFrequency, kFormat, kChannels, chunk_frames, nullptr, 0) != 0) {
    const std::string error = Mix_GetError();
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    throw std::runtime_error(error);
  }
  Mix_HookMusic(mix, this);
}

AudioOutput::~AudioOutput() {
  Mix_HookMusic(nullptr, nullptr);
  Mix_CloseAudio();
  SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

void AudioOutput::start_at(const Mix_Chunk& sound, std::int64_t frame,
                           std::optional<std::chrono::system_clock::time_point> latest) {
  const std::lock_guard lock(_mutex);
  _placed.push_back({&sound, frame, latest});
}

void AudioOutput::halt() {
  const std::lock_guard lock(_mutex);
  _placed.clear();
}

// Runs on the mixer's thread, with the stream already silent, once for every chunk.
void AudioOutput::mix(void* self, Uint8* stream, int bytes) {
  auto& output = *static_cast<AudioOutput*>(self);
  const std::int64_t first = output._frames;
  const std::int64_t count = bytes / kBytesPerFrame;
  {
    const std::lock_guard lock(output._mutex);
    output.note_pace(first);
    // A sound held up past its moment, by a stop of this process or of the sound server, is
    // not to start at all.
    std::erase_if(output._placed, [&](const Placed& placed) {
      return placed.latest && placed.frame >= first && placed.frame < first + count &&
             std::chrono::system_clock::now() > *placed.latest;
    });
    for (const Placed& placed : output._placed) {
      const std::int64_t length = frames_of(*placed.sound);
      const std::int64_t from = std::max(first, placed.frame);
      const std::int64_t to = std::min(first + count, placed.frame + length);
      if (from >= to) continue;
      std::memcpy(stream + (from - first) * kBytesPerFrame,
                  placed.sound->abuf + (from - placed.frame) * kBytesPerFrame,
                  (to - from) * kBytesPerFrame);
    }
    std::erase_if(output._placed, [&](const Placed& placed) {
      return placed.frame + frames_of(*placed.sound) <= first + count;
    });
  }
  output._frames = first + count;
}

void AudioOutput::note_pace(std::int64_t frame) {
  const Clock::time_point now = Clock::now();
  if (!_first_mix) _first_mix = now;
  if (now - *_first_mix < kSettle) return;
  _requests[_request_count++ % _requests.size()] = {now, frame};
}

std::optional<std::int64_t> AudioOutput::frame_heard_at(Clock::time_point when) const {
  const std::lock_guard lock(_mutex);
  if (_request_count == 0) return std::nullopt;
  // When frame 0 would have been asked for, at the pace of the median request: a request that
  // came late, because the mixer's thread woke late, says nothing of the pace, and a server
  // that asks for a few chunks at once asks early for all but the first.
  std::vector<Clock::time_point> starts;
  for (std::size_t i = 0; i < std::min(_request_count, _requests.size()); ++i) {
    starts.push_back(_requests[i].at - frames_time(_requests[i].frame));
  }
  std::nth_element(starts.begin(), starts.begin() + starts.size() / 2, starts.end());
  const Clock::time_point start = starts[starts.size() / 2];
  const double seconds = std::chrono::duration<double>(when - start - kServerDelay).count();
  return static_cast<std::int64_t>(seconds * kFrequency);
}

void AudioOutput::wait_until(std::int64_t frame) const {
  const auto deadline = Clock::now() + frames_time(frame - frames()) + 200ms;
  for (std::int64_t left; (left = frame - frames()) > 0 && Clock::now() < deadline;) {
    std::this_thread::sleep_for(std::max<Clock::duration>(frames_time(left), 5ms));
  }
}
