// SPDX-License-Identifier: MIT
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>

#include "audio/chime_output.h"
#include "audio/chime_plan.h"
#include "audio/sound.h"

// What the player is doing, as one value, and what each event makes of it. It knows no thread,
// lock or clock: the player calls it under its lock with the moment of each event, and a
// sequence's thread asks it what to do next (open an output, wait, measure the server's delay,
// close). Every event first brings the stage up to what the moment and the output say (a
// placed chime whose first frame has been mixed has begun; one whose second 0 a step of the
// wall clock moved is moved with it), then acts.
//
// A readied chime's path: a tick 2 s before a due second 0 readies it -> its thread opens an
// output -> a quarter second before second 0 it is placed at the frame that reaches the sink
// then -> the tick at 0 commits it, or a change that leaves the minute no longer due takes it
// back unheard, and the next word that it is due puts it back on the same output. Once the
// mixer has reached its first frame, or would before a second change could come, a call-off
// waits for its second 0 and halts it then, unless a word that it is due came first: two changes
// in a chime's last few milliseconds leave it whole and on time. Without any word it plays at its
// frame, so a GUI thread that is held up does not silence it; it stays placed until the
// wall-clock end of its late window, whatever the server does.
//
//   stage \ event   get_ready(due)        chime(1)            chime(3)              call_off
//   Idle            -> Opening            -> Opening (now) *  -> Opening (now)      -
//   Opening         readies, or moves     commits the due     a sequence; the due   calls the
//                   the due               chime, or now       chime if it falls     due off
//                                                             after it
//   Readied         back in if called     -> Committed        takes it back; plays  takes it
//                   off; moved if due     (placed now if      now, the due chime    back unheard,
//                   moved                 not yet)            after it if it fits   or leaves it
//                                                                                   placed if the
//                                                                                   mixer is near
//   Committed       moved if due moved    dropped             dropped               -
//   Playing         back in if called     commits a begun     a begun readied       a begun
//                   off; else the next    readied chime       chime before second   unasked chime:
//                   due, if after the                         0 is its first chime  called off
//                   sequence                                                        before its
//                                                                                   second 0,
//                                                                                   halted after
//                                                                                   -> Closing
//   Closing, Ended  -                     dropped             dropped               -
//   * a late tick's chime(1) for a readied chime that sounded unasked is answered by it.
//
//   stage \ thread  opened              open failed       placed / first frame mixed   played
//   Opening         -> Readied,         once more while   -                            -
//                   Committed, Playing  on time, else
//                                       -> Idle, said
//   Readied         -                   -                 placed at second 0's frame;  -
//                                                         begun -> Playing
//   Committed       -                   -                 placed at once; begun ->     -
//                                                         Playing
//   Playing         -                   -                 called off at second 0:      the next
//                                                         halted -> Closing            due ->
//                                                                                      Readied,
//                                                                                      else
//                                                                                      -> Closing
// A server that stalls holds a placed chime until its late window's end by the wall clock, and
// a sequence until its length at the stream's pace and a margin. end() -> Ended, from any stage:
// the thread closes its output at once and touches nothing more.
class ChimeTimeline {
 public:
  using Clock = std::chrono::steady_clock;
  using WallClock = std::chrono::system_clock;

  // One moment, on both clocks: the steady one paces the sound, the wall one says when a
  // second 0 is and when a late window ends.
  struct Moment {
    Clock::time_point steady;
    WallClock::time_point wall;
  };

  // A second 0 at which a chime may fall due.
  struct Due {
    WallClock::time_point wall;
    // Where the wall moment fell on the steady clock when last looked at.
    Clock::time_point steady;
    std::chrono::seconds late_window;
  };

  // No sequence thread runs. `answered` is a readied chime that sounded without being asked
  // for, which answers a late tick's request for it.
  struct Idle {
    std::optional<Due> answered = std::nullopt;
  };
  // A thread opens an output, for a chime that may fall due or a sequence asked for now.
  struct Opening {
    std::optional<Due> due = std::nullopt;
    bool called_off = false;
    // A sequence asked for; with `due`, one chime is the due one committed.
    std::optional<int> times = std::nullopt;
    int gap_ms = 1000;
    int failures = 0;
    std::optional<Clock::time_point> retry_at = std::nullopt;
  };
  // A chime that may fall due, on the open output: placed once a quarter second is left.
  struct Readied {
    Due due;
    // Not to be placed; if placed, only where the mixer reaches it within a second change.
    bool called_off = false;
    std::optional<std::int64_t> placed_at = std::nullopt;
    // When frame 0 reached the sink, as the server reports it; asked once, before placing.
    std::optional<Clock::time_point> heard_start = std::nullopt;
    bool measured = false;
  };
  // The tick at second 0 asked for the readied chime: it plays, whatever is said after.
  struct Committed {
    Due due;
    std::optional<std::int64_t> placed_at = std::nullopt;
    std::optional<Clock::time_point> heard_start = std::nullopt;
    bool measured = false;
  };
  // The readied chime that a sequence is, or begins with, and the last word about it: none, so
  // that it plays unasked; asked for by the tick or a press; or called off once its first frames
  // were mixed, to be halted at its second 0 unless a word that it is due comes first.
  struct ReadiedChime {
    Due due;
    enum class Word { kNone, kAsked, kCalledOff } word;
  };
  // A sequence has begun on the output: one that was asked for, or a readied chime whose first
  // frame was mixed.
  struct Playing {
    ChimePlan plan;
    int gap_ms;
    Clock::time_point ends_by;
    std::optional<ReadiedChime> readied = std::nullopt;
    // A due second 0 after the sequence, readied on the same output once it ends.
    std::optional<Due> next = std::nullopt;
  };
  // The thread closes its output and ends.
  struct Closing {
    std::optional<Due> answered = std::nullopt;
  };
  // The player has gone: the thread closes its output at once and touches nothing more.
  struct Ended {};

  using Stage = std::variant<Idle, Opening, Readied, Committed, Playing, Closing, Ended>;

  // What a sequence's thread does next.
  struct Open {};
  struct WaitUntil {
    Clock::time_point at;
  };
  struct Measure {};
  struct Close {};
  using Next = std::variant<Open, WaitUntil, Measure, Close>;

  explicit ChimeTimeline(const Sound& sound);

  // From the GUI thread. Each returns whether a sequence's thread must be started.
  bool get_ready(Moment now, Clock::time_point due, std::chrono::seconds late_window);
  bool chime(Moment now, int times, int gap_ms);
  void call_off(Moment now);

  // From a sequence's thread.
  Next next(Moment now);
  void opened(Moment now, ChimeOutput& output);
  // Whether the failure is to be said: an opening that the server refused is tried again while
  // the chime can still be on time, or once for a sequence asked for now; one that no server
  // answered within its bound is not.
  bool open_failed(Moment now, bool refused);
  void measured(Moment now, std::optional<Clock::time_point> heard_start);
  void woke(Moment now);
  // The thread ends without an output: none could be started, or it failed.
  void abandon();

  // The player goes: from here on, every thread closes its output and ends.
  void end();

 private:
  void _bring_up_to_date(Moment now);
  template <class Placing>
  void _keep_placed(Placing& placing, Moment now);
  template <class Placing>
  void _place(Placing& placing, Moment now);
  void _play(Moment now, int times, int gap_ms, std::int64_t first,
             std::optional<ReadiedChime> readied);
  bool _fits_after(const Playing& playing, const Due& due, Moment now) const;

  const Sound& _sound;
  Stage _stage = Idle{};
  // The output of the sequence's thread, while it is open.
  ChimeOutput* _output = nullptr;
};
