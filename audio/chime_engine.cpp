// SPDX-License-Identifier: MIT
#include "audio/chime_engine.h"

#include <SDL.h>
#include <SDL_mixer.h>
#include <unistd.h>

#include <future>
#include <new>
#include <optional>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>

#include "audio/audio_output.h"
#include "audio/reported_latency.h"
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

// No sound server answered within the bound: a stopped one, which a second try would wait for
// as long.
class NoAnswer : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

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
  const auto deadline = AudioOutput::Clock::now() + kOpenTimeout;
  std::thread([opening = std::move(opening), deadline]() mutable {
    Opened result;
    try {
      result.output = std::make_unique<AudioOutput>(kChunkFrames, deadline);
    } catch (const std::exception& error) {
      try {
        result.error = error.what();
      } catch (...) {
      }
    }
    try {
      opening.set_value(std::move(result));
    } catch (...) {
    }
  }).detach();
  if (opened.wait_until(deadline) == std::future_status::timeout) throw NoAnswer(no_answer_error());
  Opened result = opened.get();
  if (!result.output) {
    if (result.error == no_answer_error()) throw NoAnswer(result.error);
    throw std::runtime_error(result.error);
  }
  return std::move(result.output);
}

// What a failure to play says: a thread or memory that the system refused is not the sound
// server's doing.
std::string failure_text(const std::exception& error) {
  if (dynamic_cast<const std::system_error*>(&error)) {
    return std::string("cannot start a thread: ") + error.what();
  }
  if (dynamic_cast<const std::bad_alloc*>(&error)) return "not enough memory";
  return error.what();
}

ChimeTimeline::Moment moment() {
  return {std::chrono::steady_clock::now(), std::chrono::system_clock::now()};
}

// The first line of each run of failures; the rest say the same. Saying it needs memory, which
// may be what ran out: then it is not said.
void report(bool& failing, const std::function<std::string()>& error) noexcept {
  if (!failing) {
    try {
      print_line(STDOUT_FILENO, "Could not play chime: " + error());
    } catch (...) {
    }
  }
  failing = true;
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
  _shared = std::make_shared<Shared>(std::move(*result.sound));
}

ChimeEngine::~ChimeEngine() {
  if (!_shared) return;
  std::unique_lock lock(_shared->mutex);
  _shared->timeline.end();
  _shared->told.notify_all();
  // Each thread closes its output at once; one that a stopped server holds up is left behind,
  // and frees what is shared when it ends.
  if (!_shared->told.wait_for(lock, kEndWait, [this] { return _shared->threads == 0; })) {
    _shared->left_behind = true;
  }
}

void ChimeEngine::chime(int times, int gap_ms) {
  if (!_shared) return;
  std::unique_lock lock(_shared->mutex);
  _start(_shared->timeline.chime(moment(), times, gap_ms), lock);
}

void ChimeEngine::get_ready(Clock::time_point due, std::chrono::seconds late_window) {
  if (!_shared) return;
  std::unique_lock lock(_shared->mutex);
  _start(_shared->timeline.get_ready(moment(), due, late_window), lock);
}

void ChimeEngine::call_off() {
  if (!_shared) return;
  std::unique_lock lock(_shared->mutex);
  _shared->timeline.call_off(moment());
  _shared->told.notify_all();
}

void ChimeEngine::_start(bool wanted, std::unique_lock<std::mutex>& lock) {
  _shared->told.notify_all();
  if (!wanted) return;
  try {
    std::thread([shared = _shared]() mutable { _run(std::move(shared)); }).detach();
    ++_shared->threads;
  } catch (const std::exception& error) {
    _shared->timeline.abandon();
    report(_shared->failing, [&error] { return failure_text(error); });
  }
  lock.unlock();
}

// A sequence's thread: does what the timeline asks next until it says to close. The output and
// the server's delay are touched only here, outside the lock, and never after the player went.
void ChimeEngine::_run(std::shared_ptr<Shared> shared) noexcept {
  std::unique_ptr<AudioOutput> output;
  std::unique_ptr<ReportedLatency> latency;
  std::unique_lock lock(shared->mutex, std::defer_lock);
  try {
    lock.lock();
    for (;;) {
      const ChimeTimeline::Next next = shared->timeline.next(moment());
      if (std::holds_alternative<ChimeTimeline::Close>(next)) break;
      if (const auto* wait = std::get_if<ChimeTimeline::WaitUntil>(&next)) {
        shared->told.wait_until(lock, wait->at);
        shared->timeline.woke(moment());
        continue;
      }
      lock.unlock();
      std::string error;
      bool refused = true;
      std::optional<ReportedLatency::Clock::time_point> heard_start;
      if (std::holds_alternative<ChimeTimeline::Open>(next)) {
        try {
          output = open_output();
        } catch (const NoAnswer& failure) {
          error = failure.what();
          refused = false;
        } catch (const std::exception& failure) {
          error = failure_text(failure);
        }
      } else {
        if (!latency) latency = ReportedLatency::connect(Clock::now() + kConnectWait);
        if (latency) heard_start = latency->heard_start(*output, Clock::now() + kReportWait);
      }
      lock.lock();
      if (std::holds_alternative<ChimeTimeline::Measure>(next)) {
        shared->timeline.measured(moment(), heard_start);
      } else if (output) {
        shared->failing = false;
        shared->timeline.opened(moment(), *output);
      } else if (shared->timeline.open_failed(moment(), refused)) {
        report(shared->failing, [&error] { return error; });
      }
    }
  } catch (const std::exception& failure) {
    if (!lock.owns_lock()) lock.lock();
    shared->timeline.abandon();
    report(shared->failing, [&failure] { return failure_text(failure); });
  } catch (...) {
    if (!lock.owns_lock()) lock.lock();
    shared->timeline.abandon();
  }
  lock.unlock();
  // The close waits for a server that may have stopped since the sequence began; it holds up
  // only this thread and the mixer, not the next request.
  latency.reset();
  output.reset();
  lock.lock();
  --shared->threads;
  shared->told.notify_all();
  // While the player lives, it frees what is shared on its own thread, once it takes the lock
  // again: this thread must not free it as the program ends around it.
  if (!shared->left_behind) shared.reset();
}
