// SPDX-License-Identifier: MIT
#include "audio/chime_engine.h"

#include <SDL.h>
#include <SDL_mixer.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <future>
#include <mutex>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>

#include "audio/audio_output.h"
#include "audio/chime_plan.h"
#include "audio/reported_latency.h"
#include "audio/timing.h"
#include "messages/standard_streams.h"

namespace {

using namespace audio_timing;

struct ChunkDeleter {
  void operator()(Mix_Chunk* chunk) const { Mix_FreeChunk(chunk); }
};

// How the opening at start-up went: the opening's error, or the sound's if only it failed.
struct Opening {
  bool opened = false;
  std::string error;
};

// The tick's answer to a readied chime.
enum class Answer { kNone, kPlay, kHalt };

}  // namespace

struct ChimeEngine::Player {
  Sound sound;
  bool loaded = false;
  std::atomic<bool> _chiming = false;
  // Whether the last sequence found no output; touched only by sequence threads, which the
  // busy flag runs one after another.
  bool failing = false;

  // A readied chime's answer, given on the GUI thread and awaited on the sequence's.
  std::mutex answer_mutex;
  std::condition_variable answered;
  std::atomic<bool> awaiting = false;
  Answer answer = Answer::kNone;

  // Gives the answer to a chime that awaits one, unless it has had one; whether a chime awaits
  // and its answer is now `given`.
  bool give(Answer given) {
    if (!awaiting) return false;
    const std::lock_guard lock(answer_mutex);
    if (!awaiting) return false;
    if (answer == Answer::kNone) {
      answer = given;
      answered.notify_one();
    }
    return answer == given;
  }

  // The answer once it is given, or none at `deadline`.
  Answer await(Clock::time_point deadline) {
    std::unique_lock lock(answer_mutex);
    answered.wait_until(lock, deadline, [this] { return answer != Answer::kNone; });
    return answer;
  }

  void stop_awaiting() {
    const std::lock_guard lock(answer_mutex);
    awaiting = false;
    answer = Answer::kNone;
  }

  // Opens the output at start-up, on a thread of its own, and makes the sound.
  void open(const std::function<WavBytes()>& tone, AudioOutput::Clock::time_point deadline,
            std::promise<Opening>& done) {
    std::optional<AudioOutput> output;
    try {
      output.emplace(kCheckChunkFrames, deadline);
    } catch (const std::exception& error) {
      return done.set_value({false, error.what()});
    }
    try {
      const WavBytes wav = tone();
      SDL_RWops* stream = SDL_RWFromConstMem(wav.data(), static_cast<int>(wav.size()));
      // The mixer converts the tone to the output's format; the chunk is freed here, while the
      // mixer is this thread's, and sequences play the copy.
      const std::unique_ptr<Mix_Chunk, ChunkDeleter> chunk(Mix_LoadWAV_RW(stream, 1));
      if (!chunk) throw std::runtime_error(Mix_GetError());
      sound.assign(chunk->abuf, chunk->abuf + chunk->alen);
      loaded = true;
    } catch (const std::exception& error) {
      sound.clear();
      return done.set_value({true, error.what()});
    }
    // SDL's close waits for the output to drain; start-up need not wait for that, and the next
    // output waits until this one has closed.
    done.set_value({true, ""});
  }

  void play_readied(AudioOutput& output, const Readied& readied);
};

struct ChimeEngine::Readied {
  Clock::time_point due;
  Clock::duration late_window;
  // The latest moment at which the chime may start, by the wall clock, which also runs on while
  // the machine sleeps.
  std::chrono::system_clock::time_point latest;
};

ChimeEngine::ChimeEngine(const std::function<WavBytes()>& tone)
    : _player(std::make_shared<Player>()) {
  auto done = std::make_shared<std::promise<Opening>>();
  std::future<Opening> opening = done->get_future();
  const auto deadline = Clock::now() + kOpenTimeout;
  std::thread([player = _player, tone, deadline, done] {
    player->open(tone, deadline, *done);
  }).detach();
  // A stopped sound server takes the connection and never answers; the thread stays blocked
  // until the program ends.
  if (opening.wait_until(deadline) == std::future_status::timeout) {
    throw std::runtime_error("cannot open the audio output: " + no_answer_error());
  }
  const Opening result = opening.get();
  if (!result.opened) {
    throw std::runtime_error("cannot open the audio output: " + result.error);
  }
  if (!_player->loaded) print_line(STDOUT_FILENO, "Could not load chime file: " + result.error);
}

bool ChimeEngine::loaded() const {
  return _player->loaded;
}

bool ChimeEngine::chiming() const {
  return _player->_chiming;
}

void ChimeEngine::chime(int times, int gap_ms) {
  if (!_player->loaded) return;
  if (times == 1 && _player->give(Answer::kPlay)) return;
  // Claiming the flag here, not on the new thread, leaves no moment in which a second
  // request could slip in before the first sequence has begun.
  bool idle = false;
  if (!_player->_chiming.compare_exchange_strong(idle, true)) return;
  try {
    std::thread(_play, _player, times, gap_ms, std::nullopt).detach();
  } catch (const std::system_error&) {
    _player->_chiming = false;
  }
}

void ChimeEngine::get_ready(Clock::duration ahead, std::chrono::seconds late_window) {
  if (!_player->loaded) return;
  bool idle = false;
  if (!_player->_chiming.compare_exchange_strong(idle, true)) return;
  _player->awaiting = true;
  const Readied readied{Clock::now() + ahead, late_window,
                        std::chrono::system_clock::now() + ahead + late_window};
  try {
    std::thread(_play, _player, 1, 1000, readied).detach();
  } catch (const std::system_error&) {
    _player->stop_awaiting();
    _player->_chiming = false;
  }
}

void ChimeEngine::call_off() {
  _player->give(Answer::kHalt);
}

namespace {

// Opens an output for a sequence on a thread of its own, and waits for it no longer than
// start-up does. An opening that a stopped server holds up is left to finish on its thread:
// the output it makes then closes there, as the promise that holds it goes, and until then
// the mixer stays taken and every other opening waits for it within its own bound. A failure
// comes back as its text, so that no exception object is shared between the two threads.
std::unique_ptr<AudioOutput> open_output() {
  struct Opened {
    std::unique_ptr<AudioOutput> output;
    std::string error;
  };
  std::promise<Opened> opening;
  std::future<Opened> opened = opening.get_future();
  const auto deadline = ChimeEngine::Clock::now() + kOpenTimeout;
  std::thread([opening = std::move(opening), deadline]() mutable {
    Opened result;
    try {
      result.output = std::make_unique<AudioOutput>(kChunkFrames, deadline);
    } catch (const std::exception& error) {
      result.error = error.what();
    }
    opening.set_value(std::move(result));
  }).detach();
  if (opened.wait_until(deadline) == std::future_status::timeout) {
    throw std::runtime_error(no_answer_error());
  }
  Opened result = opened.get();
  if (!result.output) throw std::runtime_error(result.error);
  return std::move(result.output);
}

// The frame at which a sound reaches the sink at `due`, or the earliest at which it still can
// start whole: from when frame 0 was heard, where the server reports it, or else from the
// stream's pace.
std::int64_t frame_for(const AudioOutput& output, ChimeEngine::Clock::time_point due,
                       std::optional<ChimeEngine::Clock::time_point> heard_start) {
  std::optional<std::int64_t> frame;
  if (heard_start) {
    frame = static_cast<std::int64_t>(std::chrono::duration<double>(due - *heard_start).count() *
                                      kFrequency);
  }
  const auto give_up = ChimeEngine::Clock::now() + kSettle;
  while (!frame && !(frame = output.frame_heard_at(due)) && ChimeEngine::Clock::now() < give_up) {
    std::this_thread::sleep_for(kSettle / 10);
  }
  return std::max(frame.value_or(0), output.frames() + kChunkFrames);
}

// A sequence that nobody readied starts at once, after a little silence.
void play_now(AudioOutput& output, const Sound& sound, int times, int gap_ms) {
  const ChimePlan plan =
      plan_chimes(kLeadInFrames, times, gap_ms, frames_of(sound), kDrainFrames, kFrequency);
  for (const std::int64_t start : plan.starts) output.start_at(sound, start);
  output.wait_until(plan.end);
}

}  // namespace

// The chime is placed as late as is safe, so that it is placed from as much of the stream's
// pace as can be learnt; an answer that halts it may come before or after.
void ChimeEngine::Player::play_readied(AudioOutput& output, const Readied& readied) {
  const auto latency = ReportedLatency::connect(readied.due - kPlaceAhead);
  if (await(readied.due - kPlaceAhead) == Answer::kHalt) return;
  const auto heard_start =
      latency ? latency->heard_start(output, Clock::now() + kReportWait) : std::nullopt;
  const ChimePlan plan = plan_chimes(frame_for(output, readied.due, heard_start), 1, 1000,
                                     frames_of(sound), kDrainFrames, kFrequency);
  output.start_at(sound, plan.starts.front(), readied.latest);
  if (await(readied.due + readied.late_window) == Answer::kHalt) return output.halt();
  output.wait_until(plan.end);
}

void ChimeEngine::_play(const std::shared_ptr<Player>& player, int times, int gap_ms,
                        std::optional<Readied> readied) {
  std::unique_ptr<AudioOutput> output;
  try {
    output = open_output();
    player->failing = false;
    if (readied) {
      player->play_readied(*output, *readied);
    } else {
      play_now(*output, player->sound, times, gap_ms);
    }
  } catch (const std::exception& error) {
    // A sound server that is gone or stopped now may answer the next request; say so once.
    if (!player->failing) {
      print_line(STDOUT_FILENO, std::string("Could not play chime: ") + error.what());
    }
    player->failing = true;
  }
  player->stop_awaiting();
  player->_chiming = false;
  // The close waits for a server that may have stopped since the sequence began; it holds up
  // only this thread and the mixer, not the next request.
  output.reset();
}
