// How late a scheduled chime comes: over many due minutes (interval 1), the delay from
// second 0 to the tick that requests the chime, and to the chime's first sample leaving the
// mixer for SDL's disk driver. The real clock, panel, player and event loop run on a private
// X server; the time of day is the system clock moved forward by whole seconds after each
// chime, so that a new minute falls due every few seconds.
#include <SDL_mixer.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "clock/analogue_clock.h"
#include "tests/support/temp_folder.h"
#include "tests/support/xvfb.h"
#include "tk/one_shot_timer.h"

namespace {

using namespace std::chrono_literals;
using SystemClock = std::chrono::system_clock;

std::atomic<SystemClock::rep> g_sound_started{0};  // when the mixer first put out a chime

void watch_output(void*, Uint8* stream, int bytes) {
  static bool silent = true;
  const auto* samples = reinterpret_cast<const Sint16*>(stream);
  const int count = bytes / 2;
  int first = 0;
  while (first < count && samples[first] == 0) ++first;
  if (first < count && silent) {
    // Stereo frames at the output's rate: the sample plays that far into the buffer.
    int rate = 0, channels = 0;
    Uint16 format = 0;
    Mix_QuerySpec(&rate, &format, &channels);
    const auto into = std::chrono::microseconds(1'000'000LL * (first / channels) / rate);
    g_sound_started = (SystemClock::now() + into).time_since_epoch().count();
  }
  silent = first == count;
}

double percentile(std::vector<double> values, double p) {
  std::sort(values.begin(), values.end());
  return values[std::min(values.size() - 1, static_cast<std::size_t>(p * values.size()))];
}

}  // namespace

int main(int argc, char** argv) {
  const int minutes = argc > 1 ? std::atoi(argv[1]) : 60;
  const Xvfb server;
  setenv("DISPLAY", server.display().c_str(), 1);
  const TempFolder folder;
  setenv("SDL_AUDIODRIVER", "disk", 1);
  setenv("SDL_DISKAUDIOFILE", (folder.path() / "audio.raw").c_str(), 1);

  SystemClock::duration offset{};
  SystemClock::time_point due_second{};
  std::vector<double> request_ms, sound_ms;

  tk::MainWindow root;
  ChimeEngine chimer;
  Mix_SetPostMix(watch_output, nullptr);
  SettingsPanel settings(root, folder.path());
  settings.interval_var.set("1");
  settings.start_var.set("00:00");
  settings.end_var.set("23:59");
  AnalogueClock clock(root, &chimer, &settings, [&] {
    const auto now = SystemClock::now() + offset;
    if (to_local_time(now).second == 0) {
      due_second = std::chrono::floor<std::chrono::seconds>(now);
      request_ms.push_back(std::chrono::duration<double, std::milli>(now - due_second).count());
    }
    return now;
  });

  // Once a chime has sounded, skip ahead to three seconds before the next minute.
  std::function<void()> check;
  tk::OneShotTimer poll(root, [&check] { check(); });
  check = [&] {
    if (const auto started = g_sound_started.exchange(0); started != 0) {
      const SystemClock::time_point at{SystemClock::duration(started)};
      sound_ms.push_back(
          std::chrono::duration<double, std::milli>(at + offset - due_second).count());
      offset += std::chrono::seconds(57 - to_local_time(SystemClock::now() + offset).second);
    }
    if (static_cast<int>(sound_ms.size()) >= minutes) {
      root.call({"destroy", "."});
    } else {
      poll.arm(100);
    }
  };
  poll.arm(100);
  root.run();

  std::printf("over %zu due minutes, ms after second 0     p50      p99      max\n",
              sound_ms.size());
  std::printf("tick that requests the chime          %8.2f %8.2f %8.2f\n",
              percentile(request_ms, 0.5), percentile(request_ms, 0.99),
              percentile(request_ms, 1.0));
  std::printf("first sample out of the mixer         %8.2f %8.2f %8.2f\n",
              percentile(sound_ms, 0.5), percentile(sound_ms, 0.99), percentile(sound_ms, 1.0));
}
