// SPDX-License-Identifier: MIT
#include "audio/chime_timeline.h"

#include <algorithm>

#include "audio/timing.h"

namespace {

using namespace audio_timing;
using Clock = ChimeTimeline::Clock;
using Due = ChimeTimeline::Due;
using Word = ChimeTimeline::ReadiedChime::Word;

template <class... Ts>
struct Overloaded : Ts... {
  using Ts::operator()...;
};
template <class... Ts>
Overloaded(Ts...) -> Overloaded<Ts...>;

// Where the wall moment of `due` falls on the steady clock now; whether a step of the wall
// clock has moved it.
bool follow_wall_clock(Due& due, ChimeTimeline::Moment now) {
  const Clock::time_point at =
      now.steady + std::chrono::duration_cast<Clock::duration>(due.wall - now.wall);
  if (at - due.steady <= kMovedBy && due.steady - at <= kMovedBy) return false;
  due.steady = at;
  return true;
}

// Whether the sequence is a readied chime whose last word is `word`.
bool last_word_is(const ChimeTimeline::Playing& playing, Word word) {
  return playing.readied && playing.readied->word == word;
}

std::int64_t spacing(std::int64_t sound_frames, int gap_ms) {
  return std::max(sound_frames, std::int64_t{gap_ms} * kFrequency / 1000);
}

}  // namespace

ChimeTimeline::ChimeTimeline(const Sound& sound) : _sound(sound) {}

// The frame at which the readied chime reaches the sink at its second 0: from when frame 0 was
// heard, where the server reports it, or else from the stream's pace; never one already mixed.
template <class Placing>
void ChimeTimeline::_place(Placing& placing, Moment now) {
  std::optional<std::int64_t> frame;
  if (placing.heard_start) {
    frame = static_cast<std::int64_t>(
        std::chrono::duration<double>(placing.due.steady - *placing.heard_start).count() *
        kFrequency);
  } else {
    frame = _output->frame_heard_at(placing.due.steady);
  }
  // A stream that has not played long enough to know its pace waits for it, while it can.
  if (!frame && now.steady < placing.due.steady - kPlaceAhead + kSettle) return;
  const std::int64_t first = std::max(frame.value_or(0), _output->frames() + kChunkFrames);
  _output->start_at(_sound, first, placing.due.wall + placing.due.late_window);
  placing.placed_at = first;
}

// What a readied or committed chime's moment asks: begun once its first frame is mixed; moved
// with its second 0; given up at the end of its late window; placed once it is near.
template <class Placing>
void ChimeTimeline::_keep_placed(Placing& placing, Moment now) {
  constexpr bool kAsked = std::is_same_v<Placing, Committed>;
  if (placing.placed_at && _output->frames() > *placing.placed_at) {
    const std::int64_t first = *placing.placed_at;
    Word word = Word::kAsked;
    // A call-off that left it placed, or whose take-back the mixer overtook.
    if constexpr (!kAsked) word = placing.called_off ? Word::kCalledOff : Word::kNone;
    return _play(now, 1, 1000, first, ReadiedChime{placing.due, word});
  }
  if (follow_wall_clock(placing.due, now) && placing.placed_at &&
      _output->take_back(*placing.placed_at)) {
    placing.placed_at.reset();
  }
  if (now.wall > placing.due.wall + placing.due.late_window) {
    if (placing.placed_at) _output->take_back(*placing.placed_at);
    _stage = Closing{};
    return;
  }
  const bool wanted = kAsked || now.steady >= placing.due.steady - kPlaceAhead;
  if constexpr (!kAsked) {
    if (placing.called_off) {
      // Once its second 0 has passed unasked, a called-off chime is not wanted again.
      if (now.steady >= placing.due.steady) _stage = Closing{};
      return;
    }
  }
  if (wanted && placing.measured && !placing.placed_at) _place(placing, now);
}

// Plays `times` chimes from `first` on; the first is `readied`'s, already placed, where given.
void ChimeTimeline::_play(Moment now, int times, int gap_ms, std::int64_t first,
                          std::optional<ReadiedChime> readied) {
  ChimePlan plan = plan_chimes(first, times, gap_ms, frames_of(_sound), kDrainFrames, kFrequency);
  for (const std::int64_t start : plan.starts) {
    if (!readied || start != first) _output->start_at(_sound, start, std::nullopt);
  }
  const auto ends_by = now.steady + frames_time(plan.end - _output->frames()) + kEndMargin;
  _stage = Playing{std::move(plan), gap_ms, ends_by, readied, std::nullopt};
}

// Whether a chime due at `due` comes no sooner after the sequence's last chime than the
// sequence's own chimes follow each other.
bool ChimeTimeline::_fits_after(const Playing& playing, const Due& due, Moment now) const {
  const std::int64_t free_at =
      playing.plan.starts.back() + spacing(frames_of(_sound), playing.gap_ms);
  return due.steady >= now.steady + frames_time(free_at - _output->frames());
}

void ChimeTimeline::_bring_up_to_date(Moment now) {
  if (!_output) return;
  std::visit(Overloaded{
                 [&](Readied& readied) { _keep_placed(readied, now); },
                 [&](Committed& committed) { _keep_placed(committed, now); },
                 [&](Playing& playing) {
                   if (last_word_is(playing, Word::kCalledOff) &&
                       now.steady >= playing.readied->due.steady) {
                     _output->halt();
                     _stage = Closing{};
                     return;
                   }
                   if (_output->frames() < playing.plan.end && now.steady < playing.ends_by) {
                     return;
                   }
                   if (playing.next) {
                     _stage = Readied{*playing.next};
                   } else if (last_word_is(playing, Word::kNone)) {
                     _stage = Closing{playing.readied->due};
                   } else {
                     _stage = Closing{};
                   }
                   _bring_up_to_date(now);
                 },
                 [](auto&) {},
             },
             _stage);
}

bool ChimeTimeline::get_ready(Moment now, Clock::time_point due_at,
                              std::chrono::seconds late_window) {
  _bring_up_to_date(now);
  const Due due{now.wall + std::chrono::duration_cast<WallClock::duration>(due_at - now.steady),
                due_at, late_window};
  const bool start = std::visit(
      Overloaded{
          [&](Idle&) {
            _stage = Opening{due};
            return true;
          },
          [&](Opening& opening) {
            if (!opening.times) {
              opening.due = due;
              opening.called_off = false;
            }
            return false;
          },
          [&](Readied& readied) {
            readied.called_off = false;
            return false;
          },
          [&](Playing& playing) {
            if (last_word_is(playing, Word::kCalledOff)) {
              playing.readied->word = Word::kNone;
            } else if (!playing.readied && !playing.next && _fits_after(playing, due, now)) {
              playing.next = due;
            }
            return false;
          },
          [](auto&) { return false; },
      },
      _stage);
  _bring_up_to_date(now);
  return start;
}

bool ChimeTimeline::chime(Moment now, int times, int gap_ms) {
  _bring_up_to_date(now);
  const bool start = std::visit(
      Overloaded{
          [&](Idle& idle) {
            if (times == 1 && idle.answered &&
                now.wall <= idle.answered->wall + idle.answered->late_window) {
              return false;
            }
            _stage = Opening{std::nullopt, false, times, gap_ms};
            return true;
          },
          [&](Opening& opening) {
            if (opening.times) return false;
            // A due chime that would fall inside the sequence is left out.
            const auto busy_for = frames_time(spacing(frames_of(_sound), gap_ms) * times);
            if (times > 1 && opening.due && opening.due->steady < now.steady + busy_for) {
              opening.due.reset();
            }
            opening.called_off = false;
            opening.times = times;
            opening.gap_ms = gap_ms;
            return false;
          },
          [&](Readied& readied) {
            if (times == 1) {
              _stage =
                  Committed{readied.due, readied.placed_at, readied.heard_start, readied.measured};
              return false;
            }
            const Due due = readied.due;
            if (readied.placed_at) {
              // Placed for its second 0, which is near: it is the sequence's first chime.
              _play(now, times, gap_ms, *readied.placed_at, ReadiedChime{due, Word::kAsked});
              return false;
            }
            _play(now, times, gap_ms, _output->frames() + kLeadInFrames, std::nullopt);
            auto& playing = std::get<Playing>(_stage);
            if (_fits_after(playing, due, now)) playing.next = due;
            return false;
          },
          [&](Playing& playing) {
            if (!playing.readied || playing.readied->word == Word::kAsked) return false;
            if (times == 1) {
              playing.readied->word = Word::kAsked;
            } else if (now.steady < playing.readied->due.steady) {
              // Mixed, but not heard yet: the readied chime is the sequence's first.
              _play(now, times, gap_ms, playing.plan.starts.front(),
                    ReadiedChime{playing.readied->due, Word::kAsked});
            }
            return false;
          },
          [](auto&) { return false; },
      },
      _stage);
  _bring_up_to_date(now);
  return start;
}

void ChimeTimeline::call_off(Moment now) {
  _bring_up_to_date(now);
  std::visit(Overloaded{
                 [&](Opening& opening) {
                   if (!opening.times) opening.called_off = true;
                 },
                 [&](Readied& readied) {
                   if (readied.placed_at &&
                       frames_time(*readied.placed_at - _output->frames() - kChunkFrames) >=
                           kSecondChange &&
                       _output->take_back(*readied.placed_at)) {
                     readied.placed_at.reset();
                   }
                   readied.called_off = true;
                 },
                 [&](Playing& playing) {
                   if (!playing.readied || playing.readied->word == Word::kAsked) return;
                   // Not heard yet: halted at its second 0, unless it is wanted again first.
                   if (now.steady < playing.readied->due.steady) {
                     playing.readied->word = Word::kCalledOff;
                     return;
                   }
                   _output->halt();
                   _stage = Closing{};
                 },
                 [](auto&) {},
             },
             _stage);
}

ChimeTimeline::Next ChimeTimeline::next(Moment now) {
  _bring_up_to_date(now);
  const auto close = [this](std::optional<Due> answered) -> Next {
    _output = nullptr;
    _stage = Idle{answered};
    return Close{};
  };
  const auto soon = [&now](Clock::time_point at) -> Next {
    return WaitUntil{std::clamp(at, now.steady + kWaitStep, now.steady + kFollowStep)};
  };
  return std::visit(Overloaded{
                        [&](Idle& idle) { return close(idle.answered); },
                        [&](Opening& opening) -> Next {
                          if (opening.retry_at && now.steady < *opening.retry_at) {
                            return WaitUntil{*opening.retry_at};
                          }
                          return Open{};
                        },
                        [&](Readied& readied) -> Next {
                          const auto place_at = readied.due.steady - kPlaceAhead;
                          if (!readied.called_off && !readied.measured && now.steady >= place_at) {
                            return Measure{};
                          }
                          // Once placed, until its first frame is mixed, a step of the wall
                          // clock is to be seen before the mixer reaches the chime.
                          if (readied.placed_at) return soon(now.steady);
                          return soon(readied.called_off ? now.steady + kFollowStep : place_at);
                        },
                        [&](Committed& committed) -> Next {
                          if (!committed.measured) return Measure{};
                          return soon(now.steady + kFollowStep);
                        },
                        [&](Playing& playing) -> Next {
                          if (last_word_is(playing, Word::kCalledOff)) {
                            return soon(playing.readied->due.steady);
                          }
                          const auto left = frames_time(playing.plan.end - _output->frames());
                          return WaitUntil{std::max(std::min(playing.ends_by, now.steady + left),
                                                    now.steady + kWaitStep)};
                        },
                        [&](Closing& closing) { return close(closing.answered); },
                        [&](Ended&) -> Next {
                          _output = nullptr;
                          return Close{};
                        },
                    },
                    _stage);
}

void ChimeTimeline::opened(Moment now, ChimeOutput& output) {
  const auto* opening = std::get_if<Opening>(&_stage);
  if (!opening) return;
  _output = &output;
  const Opening wanted = *opening;
  if (wanted.times && wanted.due && *wanted.times == 1) {
    _stage = Committed{*wanted.due};
  } else if (wanted.times) {
    _play(now, *wanted.times, wanted.gap_ms, output.frames() + kLeadInFrames, std::nullopt);
    auto& playing = std::get<Playing>(_stage);
    if (wanted.due && _fits_after(playing, *wanted.due, now)) playing.next = wanted.due;
  } else {
    _stage = Readied{*wanted.due, wanted.called_off};
  }
  _bring_up_to_date(now);
}

bool ChimeTimeline::open_failed(Moment now, bool refused) {
  auto* opening = std::get_if<Opening>(&_stage);
  if (!opening) return false;
  if (!refused) {
    _stage = Idle{};
    return true;
  }
  // A chime that may fall due is tried again while it can still be on time; a sequence asked
  // for now, once.
  const bool again = opening->due && !opening->times
                         ? now.steady + kRetryAfter + kPlaceAhead < opening->due->steady
                         : opening->failures == 0;
  if (again) {
    ++opening->failures;
    opening->retry_at = now.steady + kRetryAfter;
    return false;
  }
  _stage = Idle{};
  return true;
}

void ChimeTimeline::measured(Moment now, std::optional<Clock::time_point> heard_start) {
  std::visit(Overloaded{
                 [&](Readied& readied) {
                   readied.heard_start = heard_start;
                   readied.measured = true;
                 },
                 [&](Committed& committed) {
                   committed.heard_start = heard_start;
                   committed.measured = true;
                 },
                 [](auto&) {},
             },
             _stage);
  _bring_up_to_date(now);
}

void ChimeTimeline::woke(Moment now) {
  _bring_up_to_date(now);
}

void ChimeTimeline::abandon() {
  _output = nullptr;
  if (!std::holds_alternative<Ended>(_stage)) _stage = Idle{};
}

void ChimeTimeline::end() {
  if (_output) _output->halt();
  _stage = Ended{};
}
