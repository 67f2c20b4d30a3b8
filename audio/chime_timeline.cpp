// SPDX-License-Identifier: MIT
#include "audio/chime_timeline.h"

#include <unistd.h>

#include <future>
#include <new>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>

#include "audio/chime_plan.h"
#include "audio/reported_latency.h"
#include "audio/timing.h"
#include "messages/standard_streams.h"

namespace {

using namespace audio_timing;
using Clock = ChimeTimeline::Clock;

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
  const auto deadline = Clock::now() + kOpenTimeout;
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
std::int64_t frame_for(const AudioOutput& output, Clock::time_point due,
                       std::optional<Clock::time_point> heard_start) {
  std::optional<std::int64_t> frame;
  if (heard_start) {
    frame = static_cast<std::int64_t>(std::chrono::duration<double>(due - *heard_start).count() *
                                      kFrequency);
  }
  const auto give_up = Clock::now() + kSettle;
  while (!frame && !(frame = output.frame_heard_at(due)) && Clock::now() < give_up) {
    std::this_thread::sleep_for(kSettle / 10);
  }
  return std::max(frame.value_or(0), output.frames() + kChunkFrames);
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

}  // namespace

ChimeTimeline::ChimeTimeline(Sound sound) : _sound(std::move(sound)) {}

void ChimeTimeline::get_ready(Clock::time_point due, std::chrono::seconds late_window) {
  std::unique_lock lock(_mutex);
  if (_stage == Stage::kReadied) {
    if (_called_off) {
      _called_off = false;
      _told.notify_all();
    }
    return;
  }
  if (_stage != Stage::kIdle) return;
  _sounded_unasked.reset();
  const auto ahead =
      std::chrono::duration_cast<std::chrono::system_clock::duration>(due - Clock::now());
  _readied = Readied{due, late_window, std::chrono::system_clock::now() + ahead + late_window};
  _stage = Stage::kReadied;
  _start(lock);
}

void ChimeTimeline::chime(int times, int gap_ms) {
  std::unique_lock lock(_mutex);
  switch (_stage) {
    case Stage::kIdle:
      if (times == 1 && _sounded_unasked &&
          Clock::now() <= _sounded_unasked->due + _sounded_unasked->late_window) {
        _sounded_unasked.reset();
        return;
      }
      _sounded_unasked.reset();
      _sequence = Sequence{times, gap_ms};
      _stage = Stage::kSounding;
      return _start(lock);
    case Stage::kReadied:
      if (times == 1) {
        _committed = true;
        _called_off = false;
      } else if (!_placed_at || _output->take_back()) {
        // The readied chime would fall inside the sequence; one that has begun plays on instead.
        _placed_at.reset();
        _sequence = Sequence{times, gap_ms};
      }
      _stage = Stage::kSounding;
      _told.notify_all();
      return;
    case Stage::kSounding:
      if (times == 1 && _readied && !_sequence) _committed = true;
      return;
  }
}

void ChimeTimeline::call_off() {
  const std::lock_guard lock(_mutex);
  if (!_readied || _committed || _sequence || _called_off || _halted) return;
  if (_placed_at && !_output->take_back()) {
    _output->halt();
    _halted = true;
    _stage = Stage::kSounding;
  } else {
    _placed_at.reset();
    _called_off = true;
  }
  _told.notify_all();
}

ChimeTimeline::Stage ChimeTimeline::stage() const {
  const std::lock_guard lock(_mutex);
  if (_stage == Stage::kReadied && _placed_at && _output->frames() > *_placed_at) {
    return Stage::kSounding;
  }
  return _stage;
}

void ChimeTimeline::_start(std::unique_lock<std::mutex>& lock) {
  try {
    std::thread([self = shared_from_this()] { self->_run(); }).detach();
  } catch (const std::exception& error) {
    _readied.reset();
    _sequence.reset();
    _committed = false;
    _stage = Stage::kIdle;
    _report(failure_text(error));
  }
  lock.unlock();
}

void ChimeTimeline::_report(const std::string& error) {
  if (!_failing) print_line(STDOUT_FILENO, "Could not play chime: " + error);
  _failing = true;
}

void ChimeTimeline::_run() {
  std::unique_ptr<AudioOutput> output;
  std::unique_ptr<ReportedLatency> latency;
  std::unique_lock lock(_mutex);
  const std::optional<Readied> readied = _readied;
  lock.unlock();
  try {
    output = open_output();
    if (readied) latency = ReportedLatency::connect(readied->due - kPlaceAhead);
    lock.lock();
    _failing = false;
    _output = output.get();
    if (readied) {
      _play_readied(*output, latency.get(), lock);
    } else {
      _play_now(*output, *_sequence, lock);
    }
  } catch (const std::exception& error) {
    if (!lock.owns_lock()) lock.lock();
    _report(failure_text(error));
  }
  _output = nullptr;
  _placed_at.reset();
  _readied.reset();
  _sequence.reset();
  _committed = _called_off = _halted = false;
  _stage = Stage::kIdle;
  lock.unlock();
  // The close waits for a server that may have stopped since the sequence began; it holds up
  // only this thread and the mixer, not the next request.
  latency.reset();
  output.reset();
}

// A sequence that nobody readied starts at once, after a little silence.
void ChimeTimeline::_play_now(AudioOutput& output, Sequence sequence,
                              std::unique_lock<std::mutex>& lock) {
  const ChimePlan plan = plan_chimes(output.frames() + kLeadInFrames, sequence.times,
                                     sequence.gap_ms, frames_of(_sound), kDrainFrames, kFrequency);
  for (const std::int64_t start : plan.starts) output.start_at(_sound, start);
  lock.unlock();
  output.wait_until(plan.end);
  lock.lock();
}

// Each pass looks at where the plan stands after the last word, and waits for the next moment
// it has to act, or for the next word. The chime is placed as late as is safe, so that it is
// placed from as much of the stream's pace as can be learnt.
void ChimeTimeline::_play_readied(AudioOutput& output, ReportedLatency* latency,
                                  std::unique_lock<std::mutex>& lock) {
  const Readied readied = *_readied;
  std::optional<ChimePlan> plan;
  Clock::time_point ends_by;
  for (;;) {
    if (_sequence) return _play_now(output, *_sequence, lock);
    if (_halted) return;
    if (_called_off) {
      // Taken back unheard; a word that says the minute is due again may still come before it.
      plan.reset();
      if (Clock::now() >= readied.due) return;
      _told.wait_until(lock, readied.due);
      continue;
    }
    if (!plan) {
      const auto place_at = readied.due - kPlaceAhead;
      if (!_committed && Clock::now() < place_at) {
        _told.wait_until(lock, place_at);
        continue;
      }
      lock.unlock();
      const auto heard_start =
          latency ? latency->heard_start(output, Clock::now() + kReportWait) : std::nullopt;
      const std::int64_t first = frame_for(output, readied.due, heard_start);
      lock.lock();
      if (_sequence || _halted || _called_off) continue;
      plan = plan_chimes(first, 1, 1000, frames_of(_sound), kDrainFrames, kFrequency);
      output.start_at(_sound, first, readied.latest);
      _placed_at = first;
      ends_by = Clock::now() + frames_time(plan->end - output.frames()) + kEndMargin;
      continue;
    }
    const std::int64_t left = plan->end - output.frames();
    const auto now = Clock::now();
    if (left <= 0 || now >= ends_by) break;
    _told.wait_until(
        lock, std::min(ends_by, now + std::max<Clock::duration>(frames_time(left), kWaitStep)));
  }
  if (!_committed && _placed_at && output.frames() > *_placed_at) _sounded_unasked = readied;
}
