// SPDX-License-Identifier: MIT
#include "audio/chime_engine.h"

#include <SDL.h>
#include <SDL_mixer.h>
#include <unistd.h>

#include <future>
#include <optional>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>

#include "audio/audio_output.h"
#include "audio/timing.h"
#include "messages/standard_streams.h"

namespace {

using namespace audio_timing;

struct ChunkDeleter {
  void operator()(Mix_Chunk* chunk) const { Mix_FreeChunk(chunk); }
};

// How the opening at start-up went: the sound it made, or the opening's error, or the sound's
// if only it failed.
struct Opening {
  bool opened = false;
  std::optional<Sound> sound;
  std::string error;
};

// Opens the output at start-up, on a thread of its own, and makes the sound in its format. SDL's
// close waits for the output to drain; start-up need not wait for that, so the answer is given
// before the output closes, and the next output waits until it has.
void open_and_make_sound(const std::function<WavBytes()>& tone,
                         AudioOutput::Clock::time_point deadline, std::promise<Opening>& done) {
  std::optional<AudioOutput> output;
  try {
    output.emplace(kCheckChunkFrames, deadline);
  } catch (const std::exception& error) {
    return done.set_value({false, std::nullopt, error.what()});
  }
  try {
    const WavBytes wav = tone();
    SDL_RWops* stream = SDL_RWFromConstMem(wav.data(), static_cast<int>(wav.size()));
    // The mixer converts the tone to the output's format; the chunk is freed here, while the
    // mixer is this thread's, and sequences play the copy.
    const std::unique_ptr<Mix_Chunk, ChunkDeleter> chunk(Mix_LoadWAV_RW(stream, 1));
    if (!chunk) throw std::runtime_error(Mix_GetError());
    Sound sound(chunk->abuf, chunk->abuf + chunk->alen);
    done.set_value({true, std::move(sound), ""});
  } catch (const std::exception& error) {
    done.set_value({true, std::nullopt, error.what()});
  }
}

}  // namespace

ChimeEngine::ChimeEngine(const std::function<WavBytes()>& tone) {
  std::promise<Opening> done;
  std::future<Opening> opening = done.get_future();
  const auto deadline = Clock::now() + kOpenTimeout;
  try {
    std::thread([tone, deadline, done = std::move(done)]() mutable {
      open_and_make_sound(tone, deadline, done);
    }).detach();
  } catch (const std::system_error& error) {
    throw std::runtime_error(std::string("cannot open the audio output: cannot start a thread: ") +
                             error.what());
  }
  // A stopped sound server takes the connection and never answers; the thread stays blocked
  // until the program ends.
  if (opening.wait_until(deadline) == std::future_status::timeout) {
    throw std::runtime_error("cannot open the audio output: " + no_answer_error());
  }
  Opening result = opening.get();
  if (!result.opened) throw std::runtime_error(result.error);
  if (!result.sound) {
    print_line(STDOUT_FILENO, "Could not load chime file: " + result.error);
    return;
  }
  _timeline = std::make_shared<ChimeTimeline>(std::move(*result.sound));
}

void ChimeEngine::chime(int times, int gap_ms) {
  if (_timeline) _timeline->chime(times, gap_ms);
}

void ChimeEngine::get_ready(Clock::time_point due, std::chrono::seconds late_window) {
  if (_timeline) _timeline->get_ready(due, late_window);
}

void ChimeEngine::call_off() {
  if (_timeline) _timeline->call_off();
}

ChimeTimeline::Stage ChimeEngine::stage() const {
  return _timeline ? _timeline->stage() : ChimeTimeline::Stage::kIdle;
}
