#include "audio/chime_engine.h"

#include <SDL.h>
#include <SDL_mixer.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <iostream>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>

namespace {

// The output stays open all day and its thread wakes once per chunk even in silence, so the
// chunk sets the idle cost: 4096 frames (93 ms at 44.1 kHz) wake it 11 times a second instead
// of 43 for 1024, and leave ample slack against drop-outs on a busy desktop, while a chime
// still starts within a tenth of a second of its request.
constexpr int kChunkFrames = 4096;

// The output is opened once per process and stays open until the process ends: closing it
// while another thread starts a sound would crash the mixer.
void open_output() {
  static const bool opened = [] {
    // SDL would otherwise take over SIGINT and SIGTERM, and the clock would ignore them.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0 ||
        Mix_OpenAudio(MIX_DEFAULT_FREQUENCY, MIX_DEFAULT_FORMAT, MIX_DEFAULT_CHANNELS,
                      kChunkFrames) != 0) {
      throw std::runtime_error(std::string("cannot open the audio output: ") + SDL_GetError());
    }
    return true;
  }();
  (void)opened;
}

struct ChunkDeleter {
  void operator()(Mix_Chunk* chunk) const { Mix_FreeChunk(chunk); }
};

// The length of `chunk` as the output plays it: the device may have changed rate and channels.
int length_ms(const Mix_Chunk& chunk) {
  int frequency = 0;
  int channels = 0;
  Uint16 format = 0;
  if (!Mix_QuerySpec(&frequency, &format, &channels)) throw std::runtime_error(Mix_GetError());
  const double bytes_per_second =
      static_cast<double>(frequency) * channels * (SDL_AUDIO_BITSIZE(format) / 8);
  return static_cast<int>(chunk.alen / bytes_per_second * 1000);
}

}  // namespace

struct ChimeEngine::Player {
  std::unique_ptr<Mix_Chunk, ChunkDeleter> sound;
  int sound_ms = 0;
  bool loaded = false;
  std::atomic<bool> _chiming = false;
};

ChimeEngine::ChimeEngine(const std::function<WavBytes()>& tone)
    : player_(std::make_shared<Player>()) {
  open_output();
  try {
    const WavBytes wav = tone();
    SDL_RWops* stream = SDL_RWFromConstMem(wav.data(), static_cast<int>(wav.size()));
    player_->sound.reset(Mix_LoadWAV_RW(stream, 1));
    if (!player_->sound) throw std::runtime_error(Mix_GetError());
    player_->sound_ms = length_ms(*player_->sound);
    player_->loaded = true;
  } catch (const std::exception& error) {
    player_->sound.reset();
    std::cout << "Could not load chime file: " << error.what() << std::endl;
  }
}

bool ChimeEngine::loaded() const {
  return player_->loaded;
}

bool ChimeEngine::chiming() const {
  return player_->_chiming;
}

void ChimeEngine::chime(int times, int gap_ms) {
  if (!player_->loaded) return;
  // Claiming the flag here, not on the new thread, leaves no moment in which a second
  // request could slip in before the first sequence has begun.
  bool idle = false;
  if (!player_->_chiming.compare_exchange_strong(idle, true)) return;
  try {
    std::thread(_play, player_, times, gap_ms).detach();
  } catch (const std::system_error&) {
    player_->_chiming = false;
  }
}

void ChimeEngine::_play(const std::shared_ptr<Player>& player, int times, int gap_ms) {
  const int wait_ms = std::max(player->sound_ms, gap_ms);
  for (int i = 0; i < times; ++i) {
    Mix_PlayChannel(-1, player->sound.get(), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(wait_ms));
  }
  player->_chiming = false;
}
