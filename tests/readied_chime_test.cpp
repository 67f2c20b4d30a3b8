// SPDX-License-Identifier: MIT
// The real clock, panel and player on a recorded sound server, with the time of day moved by
// whole seconds so that the event loop's ticks come at 06:59:57, 58, 59 and 07:00.
#include <gtest/gtest.h>

#include <algorithm>
#include <future>
#include <memory>
#include <optional>

#include "audio/chime_engine.h"
#include "clock/analogue_clock.h"
#include "tests/support/poll.h"
#include "tests/support/program_under_test.h"
#include "tests/support/sink_recorder.h"
#include "tests/support/sound_checks.h"
#include "tests/support/sound_server.h"
#include "tests/support/temp_folder.h"
#include "tests/support/time_zone.h"
#include "tk/one_shot_timer.h"

namespace {

using namespace std::chrono_literals;
using SystemClock = std::chrono::system_clock;

// Scheduled chimes reach the sink within 10 ms of their second 0, as the median of a few
// tells, and none beyond twice that: a resampling server moves one chime now and then.
constexpr auto kOnTime = 10ms;

class ReadiedChime {
 public:
  // With chimes every minute of the day, recorded at the sink's monitor or at `card`.
  explicit ReadiedChime(const std::string& server_address,
                        const std::optional<SinkRecorder::SoundCard>& card = std::nullopt)
      : environment(server_address),
        recorder(card ? std::make_unique<SinkRecorder>(*card)
                      : std::make_unique<SinkRecorder>(server_address)),
        _address(server_address) {
    settings.interval_var.set("1");
    settings.start_var.set("00:00");
    settings.end_var.set("23:59");
    settings.on_schedule_change([this] { clock.recheck_schedule(); });
  }

  // Runs the event loop through `minutes` due minutes from 07:00 on, with `action` run `before`
  // 07:00 if given. The loop starts at 06:59:57, however long the start took on a busy machine.
  // A second after each due minute, the clock skips to three seconds before the next, and after
  // the last the loop ends.
  void run(int minutes, const std::function<void()>& action = nullptr,
           SystemClock::duration before = {}) {
    offset = seven - 3s - std::chrono::floor<std::chrono::seconds>(SystemClock::now());
    _offsets = {offset};
    tk::OneShotTimer act(root, [&action] { action(); });
    if (action) act.arm(static_cast<int>((seven - before - now()) / 1ms));
    // The server is asked off the GUI thread, which must not wait.
    tk::OneShotTimer probe(
        root, [this] { _readied = std::async(std::launch::async, played_into, _address); });
    probe.arm(static_cast<int>((seven - 600ms - now()) / 1ms));
    std::function<void()> check;
    tk::OneShotTimer poll(root, [&check] { check(); });
    check = [&] {
      const Instant due = seven + std::chrono::minutes(_offsets.size() - 1);
      if (now() < due + 1s) return poll.arm(50);
      if (static_cast<int>(_offsets.size()) == minutes) {
        root.call({"destroy", "."});
        return;
      }
      offset += std::chrono::floor<std::chrono::seconds>(due + 1min - 3s - now());
      _offsets.push_back(offset);
      poll.arm(50);
    };
    poll.arm(50);
    root.run();
  }
  Instant now() const { return SystemClock::now() + offset; }
  // Whether the first due minute's chime had an open output 0.6 s before its second 0.
  bool readied() { return _readied.valid() && _readied.get(); }

  // How far from its due minute's second 0 each chime reached the sink.
  std::vector<SystemClock::duration> lateness() const {
    const auto onsets = chime_onsets(recorder->left_samples());
    std::vector<SystemClock::duration> late;
    for (std::size_t i = 0; i < onsets.size() && i < _offsets.size(); ++i) {
      const Instant due = seven + std::chrono::minutes(i);
      late.push_back(recorder->time_of(onsets[i]) - (due - _offsets[i]));
    }
    return late;
  }

  // The frames of the recording that are not silent.
  std::size_t frames_heard() const {
    const auto samples = recorder->left_samples();
    return static_cast<std::size_t>(
        std::count_if(samples.begin(), samples.end(), [](int sample) { return sample != 0; }));
  }

  PlayerEnvironment environment;
  std::unique_ptr<SinkRecorder> recorder;
  ScopedTimeZone utc{"UTC"};
  const Instant seven = local_instant(2026, 6, 1, 7, 0, 0);
  // While the clock is made, which ticks once, far from any due minute: a slow start on a busy
  // machine must not reach 07:00 before the loop runs.
  SystemClock::duration offset =
      seven - 90s - std::chrono::floor<std::chrono::seconds>(SystemClock::now());
  TempFolder folder;
  tk::MainWindow root;
  ChimeEngine chimer;
  SettingsPanel settings{root, settings_file_in(folder.path())};
  AnalogueClock clock{root, &chimer, &settings, [this] { return now(); }};

 private:
  // The offset in force at each due minute.
  std::vector<SystemClock::duration> _offsets{offset};
  std::string _address;
  std::future<bool> _readied;
};

// PulseAudio, PipeWire as Debian ships it, which resamples the chime to 48 kHz, and PulseAudio
// feeding a sound card that holds up to 46 ms, whose delay the sink reports.
enum class Rig { kPulseAudio, kPipeWire, kSoundCard };

class OnTimeTest : public testing::TestWithParam<Rig> {
 protected:
  bool pipewire() const { return GetParam() == Rig::kPipeWire; }
  std::string address() const { return pipewire() ? _pipewire->address() : _pulse->address(); }
  std::optional<SinkRecorder::SoundCard> card() const {
    if (GetParam() != Rig::kSoundCard) return std::nullopt;
    return SinkRecorder::SoundCard{_pulse->card_fifo()};
  }

 private:
  std::unique_ptr<PulseServer> _pulse =
      pipewire() ? nullptr
                 : std::make_unique<PulseServer>(false, GetParam() == Rig::kSoundCard
                                                            ? PulseServer::Sink::kCard
                                                            : PulseServer::Sink::kNull);
  std::unique_ptr<PipeWireServer> _pipewire =
      pipewire() ? std::make_unique<PipeWireServer>(PipeWireServer::Graph::kAsShipped) : nullptr;
};

TEST_P(OnTimeTest, EachDueMinuteChimesOnceWholeAtItsSecondZero) {
  ReadiedChime clock(address(), card());
  clock.run(3);
  EXPECT_TRUE(clock.readied()) << "no output was open 0.6 s before 07:00";
  const auto onsets = clock.recorder->wait_for_onsets(3, 5s);
  ASSERT_EQ(onsets.size(), 3u) << "a chime for each due minute, and no more";
  const auto samples = clock.recorder->left_samples();
  for (std::size_t i = 0; i < onsets.size(); ++i) {
    EXPECT_TRUE(sounds_whole(samples, onsets[i], pipewire())) << "07:0" << i;
  }
  if (!kSoundMeasured) return;
  auto late = clock.lateness();
  std::string heard;
  for (const auto each : late) {
    heard += " " + std::to_string(std::chrono::duration<double, std::milli>(each).count());
  }
  std::sort(late.begin(), late.end());
  EXPECT_LT(std::chrono::abs(late[1]), kOnTime) << "ms after second 0:" << heard;
  EXPECT_LT(std::chrono::abs(late.front()), 2 * kOnTime) << "ms after second 0:" << heard;
  EXPECT_LT(std::chrono::abs(late.back()), 2 * kOnTime) << "ms after second 0:" << heard;
}

std::string rig_name(const testing::TestParamInfo<Rig>& info) {
  switch (info.param) {
    case Rig::kPulseAudio:
      return "PulseAudio";
    case Rig::kPipeWire:
      return "PipeWire";
    case Rig::kSoundCard:
      return "SoundCard";
  }
  return "";
}

INSTANTIATE_TEST_SUITE_P(Servers, OnTimeTest,
                         testing::Values(Rig::kPulseAudio, Rig::kPipeWire, Rig::kSoundCard),
                         rig_name);

// A change in the last moment before a due minute, after the player was readied for it.
TEST(ReadiedChimeTest, ASettingChangedBeforeSecondZeroCallsTheChimeOffWhole) {
  struct Row {
    const char* change;
    SystemClock::duration before;
    std::function<void(ReadiedChime&)> make;
  };
  const Row rows[] = {
      {"chimes switched off at 59.9", 100ms,
       [](ReadiedChime& clock) {
         clock.root.call({clock.settings.toggle_btn, "invoke"});
       }},
      {"the interval made invalid at 59.5", 500ms,
       [](ReadiedChime& clock) { clock.settings.interval_var.set("0"); }},
  };
  const PulseServer server;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.change);
    ReadiedChime clock(server.address());
    clock.run(
        1, [&] { row.make(clock); }, row.before);
    EXPECT_TRUE(clock.readied());
    // Through the second after 07:00, where a chime would sound.
    ASSERT_TRUE(clock.recorder->wait_until_recorded(clock.seven - clock.offset + 1s, 5s))
        << "the recording stopped growing";
    EXPECT_EQ(clock.frames_heard(), 0u);
  }
}

}  // namespace
