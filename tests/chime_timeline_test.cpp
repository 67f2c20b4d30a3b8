// SPDX-License-Identifier: MIT
// The player's timeline walked whole, with no sound server: a fake output whose mixer the test
// moves on millisecond by millisecond, a fake clock on both its faces, and the sequence's
// thread played by the test. Each row is what the clock and the user do around a due second 0,
// and what reaches the sink.
#include "audio/chime_timeline.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "audio/timing.h"

namespace {

using namespace std::chrono_literals;
using Clock = ChimeTimeline::Clock;
using WallClock = ChimeTimeline::WallClock;
using Moment = ChimeTimeline::Moment;
using Ms = std::chrono::milliseconds;

constexpr int kRate = audio_timing::kFrequency;
constexpr std::int64_t kChunk = audio_timing::kChunkFrames;
// How far ahead of the sink the server asks for the stream.
constexpr auto kSinkDelay = 50ms;
// How long an opening takes.
constexpr auto kOpening = 120ms;

// An output whose mixer runs kSinkDelay ahead of the sink, in chunks, while the server runs;
// it notes each sound that reaches the sink, whole or cut short.
class FakeOutput : public ChimeOutput {
 public:
  FakeOutput(const Sound& sound, Clock::time_point opened)
      : _sound(sound), _start(opened), _paced_from(opened) {}

  std::int64_t frames() const override { return _mixed; }
  void start_at(const Sound&, std::int64_t frame,
                std::optional<WallClock::time_point> latest) override {
    _placed.push_back({frame, latest});
  }
  bool take_back(std::int64_t frame) override {
    if (_mixed > frame) return false;
    std::erase_if(_placed, [frame](const Placed& placed) { return placed.frame == frame; });
    return true;
  }
  void halt() override {
    for (const Placed& placed : _placed) {
      if (placed.frame < _mixed) cut_short.push_back(placed.frame);
    }
    _placed.clear();
  }
  std::optional<std::int64_t> frame_heard_at(Clock::time_point when) const override {
    return static_cast<std::int64_t>(std::chrono::duration<double>(when - _paced_from).count() *
                                     kRate);
  }

  // Mixes what the server asks for by `now`; a stalled server asks for nothing, and what it
  // asks for after reaches the sink that much later.
  void run(Moment now, bool stalled) {
    if (stalled) {
      _start += 1ms;
      return;
    }
    const auto ahead = std::chrono::duration<double>(now.steady + kSinkDelay - _start).count();
    while (_mixed + kChunk <= static_cast<std::int64_t>(ahead * kRate)) {
      const std::int64_t from = _mixed;
      _mixed += kChunk;
      std::erase_if(_placed, [&](const Placed& placed) {
        if (placed.frame < from || placed.frame >= _mixed) return false;
        if (!placed.latest || now.wall <= *placed.latest) {
          // When it reaches the sink, by the wall clock.
          const auto heard =
              _start + std::chrono::duration_cast<Clock::duration>(
                           std::chrono::duration<double>(double(placed.frame) / kRate));
          onsets.push_back({placed.frame, heard});
        }
        return false;
      });
      std::erase_if(_placed, [&](const Placed& placed) {
        return placed.frame + static_cast<std::int64_t>(frames_of(_sound)) <= _mixed;
      });
    }
  }

  struct Onset {
    std::int64_t frame;
    Clock::time_point heard;
  };
  std::vector<Onset> onsets;
  std::vector<std::int64_t> cut_short;

 private:
  struct Placed {
    std::int64_t frame;
    std::optional<WallClock::time_point> latest;
  };
  const Sound& _sound;
  // When frame 0 reached the sink, or would have: later by every stall of the server.
  Clock::time_point _start;
  // The same, as the pace the server kept until the output last heard from it says.
  Clock::time_point _paced_from;
  std::int64_t _mixed = 0;
  std::vector<Placed> _placed;
};

// What the clock and the user do, at a moment counted on the steady clock from where second 0
// falls with no step of the wall clock.
struct Act {
  int at_ms;
  // kTicks: a tick at 58 or 59, which readies the chime, as the clock's do; kGetReady: a change
  // that leaves the minute due.
  enum Kind {
    kTicks,
    kTickAt0,
    kPress,
    kAskNone,
    kCallOff,
    kGetReady,
    kStep,
    kStall,
    kResume,
    kServerDown,
    kServerUp,
    kEnd
  } kind;
  int arg = 0;  // a step's milliseconds
};

// The timeline, its thread as the test plays it, and the fake output, around one due second 0.
class Rig {
 public:
  Rig() : _timeline(_sound) {}

  // Runs `acts` in order, the mixer and the thread between them, until 7 s past second 0.
  void run(std::vector<Act> acts) {
    std::stable_sort(acts.begin(), acts.end(),
                     [](const Act& a, const Act& b) { return a.at_ms < b.at_ms; });
    std::size_t next = 0;
    for (int ms = -4500; ms <= 7000; ++ms) {
      _t = ms;
      while (next < acts.size() && acts[next].at_ms <= ms) act(acts[next++]);
      if (_output) _output->run(now(), _stalled);
      if (_thread && (!_wake || now().steady >= *_wake)) drive();
    }
  }

  Moment now() const { return {_origin + Ms(_t), _wall_origin + Ms(_t) + _step}; }
  // Where the wall clock's second 0 falls on the steady clock now.
  Clock::time_point second_zero() const {
    return now().steady + std::chrono::duration_cast<Clock::duration>(_wall_origin - now().wall);
  }
  // When each chime reached the sink, in ms from the wall clock's second 0.
  std::vector<int> heard() const {
    std::vector<int> heard;
    for (const auto& output : _outputs) {
      for (const auto& onset : output->onsets) {
        const auto wall = _wall_origin + (onset.heard - _origin) + _step_at(onset.heard);
        heard.push_back(static_cast<int>(
            std::lround(std::chrono::duration<double, std::milli>(wall - _wall_origin).count())));
      }
    }
    return heard;
  }
  std::size_t outputs() const { return _outputs.size(); }
  std::size_t cut_short() const {
    std::size_t cut = 0;
    for (const auto& output : _outputs) cut += output->cut_short.size();
    return cut;
  }
  int failures_said() const { return _said; }
  bool thread_runs() const { return _thread; }
  const ChimeTimeline& timeline() const { return _timeline; }

 private:
  void act(const Act& act) {
    const bool start = [&] {
      switch (act.kind) {
        case Act::kTicks:
        case Act::kGetReady:
          return _timeline.get_ready(now(), second_zero(), 5s);
        case Act::kTickAt0:
          return _timeline.chime(now(), 1, 1000);
        case Act::kPress:
          return _timeline.chime(now(), 3, 1000);
        case Act::kAskNone:
          return _timeline.chime(now(), 0, 1000);
        case Act::kCallOff:
          _timeline.call_off(now());
          return false;
        case Act::kStep:
          _steps.push_back({now().steady, Ms(act.arg)});
          _step += Ms(act.arg);
          return false;
        case Act::kStall:
          _stalled = true;
          return false;
        case Act::kResume:
          _stalled = false;
          return false;
        case Act::kServerDown:
          _server_up = false;
          return false;
        case Act::kServerUp:
          _server_up = true;
          return false;
        case Act::kEnd:
          _timeline.end();
          return false;
      }
      return false;
    }();
    if (start) {
      EXPECT_FALSE(_thread) << "a second thread at " << _t << " ms";
      _thread = true;
    }
    // Every word from the GUI thread wakes the thread; a step of the wall clock, or the server,
    // does not.
    if (act.kind == Act::kTicks || act.kind == Act::kGetReady || act.kind == Act::kTickAt0 ||
        act.kind == Act::kPress || act.kind == Act::kAskNone || act.kind == Act::kCallOff ||
        act.kind == Act::kEnd) {
      _wake.reset();
    }
  }

  // The sequence's thread: does what the timeline asks until it waits or ends.
  void drive() {
    _timeline.woke(now());
    for (;;) {
      if (_opening_until && now().steady < *_opening_until) {
        _wake = *_opening_until;
        return;
      }
      if (_opening_until) {
        _opening_until.reset();
        if (_server_up) {
          _outputs.push_back(std::make_unique<FakeOutput>(_sound, now().steady));
          _output = _outputs.back().get();
          _timeline.opened(now(), *_output);
        } else if (_timeline.open_failed(now(), true)) {
          ++_said;
        }
        continue;
      }
      const ChimeTimeline::Next next = _timeline.next(now());
      if (std::holds_alternative<ChimeTimeline::Close>(next)) {
        _thread = false;
        _output = nullptr;
        return;
      }
      if (const auto* wait = std::get_if<ChimeTimeline::WaitUntil>(&next)) {
        _wake = wait->at;
        return;
      }
      if (std::holds_alternative<ChimeTimeline::Open>(next)) {
        _opening_until = now().steady + kOpening;
        continue;
      }
      _timeline.measured(now(), std::nullopt);
    }
  }

  WallClock::duration _step_at(Clock::time_point at) const {
    WallClock::duration step{};
    for (const auto& [when, by] : _steps) {
      if (when <= at) step += by;
    }
    return step;
  }

  const Sound _sound = Sound(22050 * kBytesPerFrame);
  ChimeTimeline _timeline;
  const Clock::time_point _origin{std::chrono::hours(1000)};
  const WallClock::time_point _wall_origin{std::chrono::hours(500000)};
  int _t = 0;
  WallClock::duration _step{};
  std::vector<std::pair<Clock::time_point, WallClock::duration>> _steps;
  bool _stalled = false;
  bool _server_up = true;
  bool _thread = false;
  std::optional<Clock::time_point> _wake;
  std::optional<Clock::time_point> _opening_until;
  std::vector<std::unique_ptr<FakeOutput>> _outputs;
  FakeOutput* _output = nullptr;
  int _said = 0;
};

// Whether each of `heard` lies within `within` ms of the one `expected` at its place.
testing::AssertionResult heard_as(const std::vector<int>& heard, const std::vector<int>& expected,
                                  int within) {
  std::string shown;
  for (const int each : heard) shown += " " + std::to_string(each);
  if (heard.size() != expected.size()) {
    return testing::AssertionFailure() << "heard at" << shown << " ms";
  }
  for (std::size_t i = 0; i < heard.size(); ++i) {
    if (std::abs(heard[i] - expected[i]) > within) {
      return testing::AssertionFailure() << "heard at" << shown << " ms";
    }
  }
  return testing::AssertionSuccess();
}

const Act kTick58{-2000, Act::kTicks};
const Act kTick59{-1000, Act::kTicks};
const Act kTick0{3, Act::kTickAt0};

TEST(ChimeTimeline, EveryStageMeetsEveryEventAsTheMomentAsks) {
  struct Row {
    const char* what;
    std::vector<Act> acts;
    std::vector<int> heard;  // ms from the wall clock's second 0
    std::size_t outputs;
    std::size_t cut_short = 0;
  };
  const Row rows[] = {
      {"readied, and the tick at 0 commits it", {kTick58, kTick59, kTick0}, {0}, 1},
      {"the GUI thread held past second 0: it plays unasked, and the late tick is answered",
       {kTick58, kTick59, {1500, Act::kTickAt0}},
       {0},
       1},
      {"played through unasked, then a press: none closer than a second to it",
       {kTick58, kTick59, {700, Act::kPress}},
       {0},
       1},
      {"called off before it is placed", {kTick58, kTick59, {-500, Act::kCallOff}}, {}, 1},
      {"called off a tenth of a second before, once placed: taken back unheard",
       {kTick58, kTick59, {-100, Act::kCallOff}},
       {},
       1},
      {"called off just before it is mixed: left for a second change, halted at second 0",
       {kTick58, kTick59, {-70, Act::kCallOff}},
       {0},
       1,
       1},
      {"called off once its first frames are mixed: halted at second 0",
       {kTick58, kTick59, {-20, Act::kCallOff}},
       {0},
       1,
       1},
      {"off and on again 30 ms apart, once placed: back on the same output, on the second",
       {kTick58, kTick59, {-200, Act::kCallOff}, {-170, Act::kGetReady}, kTick0},
       {0},
       1},
      {"off and on again 30 ms apart, its first frames mixed: whole, on the second",
       {kTick58, kTick59, {-45, Act::kCallOff}, {-15, Act::kGetReady}, kTick0},
       {0},
       1},
      {"off before it is placed, on again: placed on time",
       {kTick58, kTick59, {-400, Act::kCallOff}, {-300, Act::kGetReady}, kTick0},
       {0},
       1},
      {"a press 3.6 s before: its three chimes, then the due one on the second, one output",
       {{-3600, Act::kPress}, kTick58, kTick59, kTick0},
       {-3380, -2380, -1380, 0},
       1},
      {"a press 3.3 s before: the same",
       {{-3300, Act::kPress}, kTick58, kTick59, kTick0},
       {-3080, -2080, -1080, 0},
       1},
      {"a press 2.5 s before: the due chime would fall in it and is left out",
       {{-2500, Act::kPress}, kTick58, kTick59, kTick0},
       {-2280, -1280, -280},
       1},
      {"a press 1.2 s before the chime is placed: three at once, the due one left out",
       {kTick58, kTick59, {-1200, Act::kPress}, kTick0},
       {-1060, -60, 940},
       1},
      {"a press 0.1 s before, once placed: the placed chime is the first of three",
       {kTick58, kTick59, {-100, Act::kPress}, kTick0},
       {0, 1000, 2000},
       1},
      {"a press 25 ms before, its first frames mixed: the begun chime is the first of three",
       {kTick58, kTick59, {-25, Act::kPress}, kTick0},
       {0, 1000, 2000},
       1},
      {"the wall clock stepped +1 s at 58.3: the chime at its own second 0",
       {kTick58, {-1700, Act::kStep, 1000}, {-1600, Act::kTicks}, {-997, Act::kTickAt0}},
       {0},
       1},
      {"the wall clock stepped -1 s at 58.5: the chime at its own second 0",
       {kTick58,
        {-1500, Act::kStep, -1000},
        {-1000, Act::kTicks},
        {0, Act::kTicks},
        {1003, Act::kTickAt0}},
       {0},
       1},
      {"the wall clock stepped -1.5 s at 59.952, placed: moved with it",
       {kTick58,
        kTick59,
        {-48, Act::kStep, -1500},
        {0, Act::kTicks},
        {1000, Act::kTicks},
        {1503, Act::kTickAt0}},
       {0},
       1},
      {"the server stalled from -0.5 s to +1.5 s: heard once, after what it held before it",
       {kTick58, kTick59, {-500, Act::kStall}, kTick0, {1500, Act::kResume}},
       {2000},
       1},
      {"the server stalled past the late window: nothing",
       {kTick58, kTick59, {-500, Act::kStall}, kTick0, {6000, Act::kResume}},
       {},
       1},
      {"the first opening refused, the server back 0.3 s later: on time",
       {{-2100, Act::kServerDown}, kTick58, {-1800, Act::kServerUp}, kTick59, kTick0},
       {0},
       1},
      {"a press 2.9 s into a press's sequence: dropped",
       {{-4400, Act::kPress}, {-1500, Act::kPress}},
       {-4180, -3180, -2180},
       1},
      {"a press 3.4 s into a press's sequence, once it is over: heard",
       {{-4400, Act::kPress}, {-1000, Act::kPress}},
       {-4180, -3180, -2180, -780, 220, 1220},
       2},
      {"the server stalled in a press's sequence: the next press taken 3.2 s after its start",
       {{-4400, Act::kPress}, {-3500, Act::kStall}, {-950, Act::kPress}, {1000, Act::kResume}},
       {-4180, 1099, 2099},
       2},
      {"no chime asked for: nothing, and the minute's chime on time",
       {{-3000, Act::kAskNone}, kTick58, kTick59, kTick0},
       {0},
       2},
      {"the player goes while a chime is readied: nothing more",
       {kTick58, {-1500, Act::kEnd}},
       {},
       1},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    Rig rig;
    rig.run(row.acts);
    EXPECT_TRUE(heard_as(rig.heard(), row.heard, 2));
    EXPECT_EQ(rig.outputs(), row.outputs);
    EXPECT_EQ(rig.cut_short(), row.cut_short);
    EXPECT_FALSE(rig.thread_runs()) << "the thread ends";
    EXPECT_EQ(rig.failures_said(), 0);
  }
}

// Each tick that readies the chime tries the server again, and each try that fails once it is
// too late says so; the player says the first of such a run.
TEST(ChimeTimeline, AnOpeningThatKeepsFailingIsSaidWhenNoTryIsLeftInTime) {
  Rig rig;
  rig.run({{-2100, Act::kServerDown}, kTick58, kTick59, kTick0});
  EXPECT_TRUE(rig.heard().empty());
  EXPECT_EQ(rig.failures_said(), 2);
  EXPECT_FALSE(rig.thread_runs());
}

}  // namespace
