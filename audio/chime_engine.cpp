// SPDX-License-Identifier: MIT
#include "audio/chime_engine.h"

#include <SDL.h>
#include <SDL_mixer.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <optional>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "messages/standard_streams.h"

namespace {

// The output is open only while a sequence plays, so the chunk costs nothing while the clock
// is idle and is chosen for timing. 2205 frames are 50 ms at 44.1 kHz: twenty chunks make a
// second and ten the half-second tone exactly, so chimes placed a second apart, or back to
// back, start where they are placed. SDL asks the server for a buffer of one chunk, and
// PipeWire's PulseAudio layer keeps three quarters of that: with a 20 ms chunk it held 15 ms
// against a period of 11.6 ms, and now and then ran dry in the middle of a sequence, putting
// a period or two of silence into it.
constexpr int kChunkFrames = 2205;

// The opening at start-up plays nothing, so it asks for a chunk of 64 frames: SDL's close
// waits two chunks for the output to drain, which with the playing chunk is 100 ms of the
// clock's start-up.
constexpr int kCheckChunkFrames = 64;

// Every opening asks for this one format and lets the device change none of it: the sound is
// converted to the output's format once, when it is made, and must fit every later opening.
constexpr int kFrequency = MIX_DEFAULT_FREQUENCY;
constexpr Uint16 kFormat = MIX_DEFAULT_FORMAT;
constexpr int kChannels = MIX_DEFAULT_CHANNELS;
constexpr int kBytesPerFrame = kChannels * SDL_AUDIO_BITSIZE(kFormat) / 8;

using Clock = std::chrono::steady_clock;

// How long a server may still hold what the mixer has put out: 200 ms.
constexpr std::int64_t kDrainFrames = kFrequency / 5;

// The silence before each chime, 17.5 ms: PulseAudio drops up to a quarter chunk of a new
// stream's first data (measured with chunks of 20, 33 and 50 ms), and 5 ms more is kept.
constexpr std::int64_t kLeadInFrames = kChunkFrames / 4 + kFrequency / 200;

void count_frames(void* counter, Uint8*, int bytes) {
  static_cast<std::atomic<std::int64_t>*>(counter)->fetch_add(bytes / kBytesPerFrame);
}

// The audio output, open for the lifetime of this object. Only one exists at a time: during
// construction on the GUI thread, before any sequence can start, and afterwards only on the
// one sequence thread that the busy flag lets run. So no other thread ever touches the mixer
// while it is opened, used or closed, which SDL_mixer needs. The audio subsystem is started
// and stopped with it: SDL's PulseAudio driver keeps a connection and a thread of its own while
// the subsystem runs, and a connection to a server that has since restarted stays dead.
class Output {
 public:
  explicit Output(int chunk_frames = kChunkFrames) {
    // SDL would otherwise take over SIGINT and SIGTERM, and the clock would ignore them.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) throw std::runtime_error(SDL_GetError());
    if (Mix_OpenAudioDevice(kFrequency, kFormat, kChannels, chunk_frames, nullptr, 0) != 0) {
      const std::string error = Mix_GetError();
      SDL_QuitSubSystem(SDL_INIT_AUDIO);
      throw std::runtime_error(error);
    }
    Mix_SetPostMix(count_frames, &_frames);
  }
  Output(const Output&) = delete;
  Output& operator=(const Output&) = delete;
  ~Output() {
    Mix_CloseAudio();
    Mix_SetPostMix(nullptr, nullptr);
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
  }

  // Where the output stands, in frames mixed since it opened: its own clock, on which a
  // sequence places its chimes. A server takes the first chunks of a stream in a burst, so
  // chimes spaced by the wall clock came out up to 10 ms too far apart.
  std::int64_t frames() const { return _frames; }

  // Starts `sound` on a free channel with the chunk nearest to `frame`, or with the next one
  // if that has passed, and returns the frame at which it began.
  std::int64_t play_at(Mix_Chunk* sound, std::int64_t frame) {
    wait_until(frame - kChunkFrames / 2);
    const int channel = Mix_GroupAvailable(-1);
    if (channel < 0) return frames();
    _started = -1;
    // The mixer drops a channel's effects when it finishes playing.
    Mix_RegisterEffect(channel, note_start, nullptr, this);
    Mix_PlayChannel(channel, sound, 0);
    const auto deadline = Clock::now() + kGiveUpAfter;
    while (_started < 0 && Clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return _started >= 0 ? _started.load() : frames();
  }

  // Waits until the output has mixed `frame` frames, or about as long as that takes: an
  // output whose server has gone mixes nothing more.
  void wait_until(std::int64_t frame) const {
    const auto deadline = Clock::now() +
                          std::chrono::milliseconds((frame - frames()) * 1000 / kFrequency) +
                          kGiveUpAfter;
    for (std::int64_t left; (left = frame - frames()) > 0 && Clock::now() < deadline;) {
      // Sleep most of the way, then look every millisecond so as not to miss the chunk.
      const auto ahead = std::chrono::milliseconds(left * 1000 / kFrequency - 20);
      std::this_thread::sleep_for(std::max(ahead, std::chrono::milliseconds(1)));
    }
  }

 private:
  static constexpr auto kGiveUpAfter = std::chrono::milliseconds(200);

  // Runs on the mixer's thread as a channel is mixed, before the chunk is counted; the first
  // run after a start is the chunk in which the sound began.
  static void note_start(int, void*, int, void* self) {
    auto& output = *static_cast<Output*>(self);
    std::int64_t unset = -1;
    output._started.compare_exchange_strong(unset, output._frames);
  }

  std::atomic<std::int64_t> _frames = 0;
  std::atomic<std::int64_t> _started = -1;
};

struct ChunkDeleter {
  void operator()(Mix_Chunk* chunk) const { Mix_FreeChunk(chunk); }
};

// The length of `chunk` as the output plays it.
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
  // What each chime plays: the sound after a little silence. A server drops the first
  // milliseconds of a new stream, and for the first chime of a sequence the silence is what
  // goes; every chime has it, so that all start alike after the start of a chunk.
  std::vector<Uint8> lead_in_samples;
  std::unique_ptr<Mix_Chunk, ChunkDeleter> lead_in;
  int sound_ms = 0;
  bool loaded = false;
  std::atomic<bool> _chiming = false;
  // Whether the last sequence found no output; touched only by sequence threads, which the
  // busy flag runs one after another.
  bool failing = false;
};

ChimeEngine::ChimeEngine(const std::function<WavBytes()>& tone)
    : _player(std::make_shared<Player>()) {
  std::optional<Output> output;
  try {
    output.emplace(kCheckChunkFrames);
  } catch (const std::exception& error) {
    throw std::runtime_error(std::string("cannot open the audio output: ") + error.what());
  }
  try {
    const WavBytes wav = tone();
    SDL_RWops* stream = SDL_RWFromConstMem(wav.data(), static_cast<int>(wav.size()));
    _player->sound.reset(Mix_LoadWAV_RW(stream, 1));
    if (!_player->sound) throw std::runtime_error(Mix_GetError());
    _player->sound_ms = length_ms(*_player->sound);
    auto& samples = _player->lead_in_samples;
    samples.assign(kLeadInFrames * kBytesPerFrame, 0);
    samples.insert(samples.end(), _player->sound->abuf,
                   _player->sound->abuf + _player->sound->alen);
    _player->lead_in.reset(Mix_QuickLoad_RAW(samples.data(), static_cast<Uint32>(samples.size())));
    if (!_player->lead_in) throw std::runtime_error(Mix_GetError());
    _player->loaded = true;
  } catch (const std::exception& error) {
    _player->lead_in.reset();
    _player->sound.reset();
    print_line(STDOUT_FILENO, std::string("Could not load chime file: ") + error.what());
  }
}

bool ChimeEngine::loaded() const {
  return _player->loaded;
}

bool ChimeEngine::chiming() const {
  return _player->_chiming;
}

void ChimeEngine::chime(int times, int gap_ms) {
  if (!_player->loaded) return;
  // Claiming the flag here, not on the new thread, leaves no moment in which a second
  // request could slip in before the first sequence has begun.
  bool idle = false;
  if (!_player->_chiming.compare_exchange_strong(idle, true)) return;
  try {
    std::thread(_play, _player, times, gap_ms).detach();
  } catch (const std::system_error&) {
    _player->_chiming = false;
  }
}

void ChimeEngine::_play(const std::shared_ptr<Player>& player, int times, int gap_ms) {
  try {
    Output output;
    player->failing = false;
    const std::int64_t wait_frames =
        std::int64_t{std::max(player->sound_ms, gap_ms)} * kFrequency / 1000;
    // The first chime starts at once; the others follow it on the output's own clock.
    std::int64_t first = output.frames();
    std::int64_t end = first;
    for (int i = 0; i < times; ++i) {
      const std::int64_t start = output.play_at(player->lead_in.get(), first + i * wait_frames);
      if (i == 0) first = start;
      // Closing drops what the server still holds, so the last sound must have gone through.
      end = std::max(first + (i + 1) * wait_frames,
                     start + player->lead_in->alen / kBytesPerFrame + kDrainFrames);
    }
    output.wait_until(end);
  } catch (const std::exception& error) {
    // A sound server that is gone now may be back for the next request; say so once.
    if (!player->failing) {
      print_line(STDOUT_FILENO, std::string("Could not play chime: ") + error.what());
    }
    player->failing = true;
  }
  player->_chiming = false;
}
