// SPDX-License-Identifier: MIT
#include "audio/audio_output.h"

#include <SDL.h>
#include <SDL_mixer.h>
#include <dlfcn.h>
#include <strings.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>
#include <thread>

#include "audio/timing.h"

namespace {

using namespace audio_timing;

constexpr Uint16 kFormat = AUDIO_S16SYS;
constexpr int kChannels = 2;
static_assert(kBytesPerFrame == kChannels * SDL_AUDIO_BITSIZE(kFormat) / 8);

// The drivers to try, in order: those that SDL_AUDIODRIVER names, or else the ones that can
// work on a Linux desktop: PulseAudio's, which PipeWire's PulseAudio layer serves as well, then
// ALSA. SDL's own list goes on to drivers (OSS, sndio, JACK) whose failures print lines of
// their own.
std::vector<std::string> drivers_to_try() {
  const char* named = std::getenv("SDL_AUDIODRIVER");
  if (!named || !*named) return {"pulseaudio", "alsa"};
  std::vector<std::string> drivers;
  std::string list = named;
  for (std::size_t from = 0, comma; from <= list.size(); from = comma + 1) {
    comma = std::min(list.find(',', from), list.size());
    if (comma > from) drivers.push_back(list.substr(from, comma - from));
  }
  return drivers;
}

// How a driver is named to the user.
std::string driver_name(const std::string& driver) {
  if (driver == "pulseaudio") return "PulseAudio";
  if (driver == "pipewire") return "PipeWire";
  if (driver == "alsa") return "ALSA";
  return driver;
}

// Starts SDL's audio with `driver` alone and opens the mixer on it; whether it opened, with
// SDL's error if not. The hint overrides SDL_AUDIODRIVER for this try only.
bool open_with(const std::string& driver, int chunk_frames) {
  SDL_SetHintWithPriority(SDL_HINT_AUDIODRIVER, driver.c_str(), SDL_HINT_OVERRIDE);
  // Starting audio is where SDL's PulseAudio and PipeWire drivers connect to their server.
  const bool started = SDL_InitSubSystem(SDL_INIT_AUDIO) == 0;
  SDL_SetHintWithPriority(SDL_HINT_AUDIODRIVER, nullptr, SDL_HINT_OVERRIDE);
  if (!started) return false;
  if (Mix_OpenAudioDevice(kFrequency, kFormat, kChannels, chunk_frames, nullptr, 0) == 0) {
    return true;
  }
  const std::string error = Mix_GetError();
  SDL_QuitSubSystem(SDL_INIT_AUDIO);
  SDL_SetError("%s", error.c_str());
  return false;
}

// libasound prints each of its errors on standard error, a dozen lines where no sound card is
// set up, and the clock's own line already says what failed. The library is loaded here, as
// SDL would load it, only once ALSA is about to be tried, and it stays loaded with its errors
// silenced.
void ignore_alsa_error(const char*, int, const char*, int, const char*, ...) {}

void quiet_alsa() {
  static const bool quieted = [] {
    void* library = dlopen("libasound.so.2", RTLD_NOW | RTLD_LOCAL);
    if (!library) return false;
    using Handler = void (*)(const char*, int, const char*, int, const char*, ...);
    const auto set_handler =
        reinterpret_cast<int (*)(Handler)>(dlsym(library, "snd_lib_error_set_handler"));
    return set_handler && set_handler(ignore_alsa_error) == 0;
  }();
  static_cast<void>(quieted);
}

}  // namespace

std::string no_answer_error() {
  return "no sound server answered within " + std::to_string(kOpenTimeout.count()) + " s";
}

std::binary_semaphore AudioOutput::Mixer::_free{1};

AudioOutput::Mixer::Mixer(Clock::time_point deadline) {
  if (!_free.try_acquire_until(deadline)) throw std::runtime_error(no_answer_error());
}

AudioOutput::AudioOutput(int chunk_frames, Clock::time_point deadline) : _mixer(deadline) {
  // SDL would otherwise take over SIGINT and SIGTERM, and the clock would ignore them.
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  // SDL falls back from one driver to the next by itself, but reports only the last failure;
  // so each is tried here in turn, and every failure is told.
  std::string failures;
  for (const std::string& driver : drivers_to_try()) {
    if (driver == "alsa") quiet_alsa();
    if (open_with(driver, chunk_frames)) {
      Mix_HookMusic(_mix, this);
      return;
    }
    const std::string name = driver_name(driver);
    std::string error = SDL_GetError();
    if (strncasecmp(error.c_str(), (name + ": ").c_str(), name.size() + 2) == 0) {
      error.erase(0, name.size() + 2);
    }
    failures += (failures.empty() ? "" : "; ") + name + ": " + error;
  }
  throw std::runtime_error("cannot open the audio output: " + failures);
}

AudioOutput::~AudioOutput() {
  Mix_HookMusic(nullptr, nullptr);
  Mix_CloseAudio();
  SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

void AudioOutput::start_at(const Sound& sound, std::int64_t frame,
                           std::optional<std::chrono::system_clock::time_point> latest) {
  const std::lock_guard lock(_mutex);
  _placed.push_back({&sound, frame, latest});
}

void AudioOutput::halt() {
  const std::lock_guard lock(_mutex);
  _placed.clear();
}

bool AudioOutput::take_back(std::int64_t frame) {
  const std::lock_guard lock(_mutex);
  if (_frames > frame) return false;
  std::erase_if(_placed, [frame](const Placed& placed) { return placed.frame == frame; });
  return true;
}

// Runs on the mixer's thread, with the stream already silent, once for every chunk.
void AudioOutput::_mix(void* self, std::uint8_t* stream, int bytes) {
  auto& output = *static_cast<AudioOutput*>(self);
  const std::int64_t first = output._frames;
  const std::int64_t count = bytes / kBytesPerFrame;
  {
    const std::lock_guard lock(output._mutex);
    output._note_pace(first);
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
                  placed.sound->data() + (from - placed.frame) * kBytesPerFrame,
                  (to - from) * kBytesPerFrame);
    }
    std::erase_if(output._placed, [&](const Placed& placed) {
      return placed.frame + frames_of(*placed.sound) <= first + count;
    });
    output._frames = first + count;
  }
}

void AudioOutput::_note_pace(std::int64_t frame) {
  const Clock::time_point now = Clock::now();
  if (!_first_mix) _first_mix = now;
  // A server that asks for a few chunks at once asks early for all but the first: PipeWire
  // asks for two or three every other period of its graph.
  const bool same_request = _last_mix && now - *_last_mix < frames_time(kChunkFrames) / 4;
  _last_mix = now;
  if (now - *_first_mix < kSettle || same_request) return;
  _requests[_request_count++ % _requests.size()] = {now, frame};
}

std::optional<std::int64_t> AudioOutput::frame_heard_at(Clock::time_point when) const {
  const std::lock_guard lock(_mutex);
  if (_request_count == 0) return std::nullopt;
  // When frame 0 would have been asked for, at the pace of the median request: the few that a
  // thread waking late moved say nothing of the pace.
  std::vector<Clock::time_point> starts;
  for (std::size_t i = 0; i < std::min(_request_count, _requests.size()); ++i) {
    starts.push_back(_requests[i].at - frames_time(_requests[i].frame));
  }
  std::nth_element(starts.begin(), starts.begin() + starts.size() / 2, starts.end());
  const Clock::time_point start = starts[starts.size() / 2];
  const double seconds = std::chrono::duration<double>(when - start - kServerDelay).count();
  return static_cast<std::int64_t>(seconds * kFrequency);
}
