// SPDX-License-Identifier: MIT
// What one tick of the clock costs on the GUI thread: the real clock, settings panel and
// player on a private X server, ticking through simulated seconds as fast as it can. Run it
// under valgrind --tool=callgrind to count instructions instead of time. With a second
// argument, the interval entry holds a text of that many digits, as a paste can leave it.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "audio/chime_engine.h"
#include "clock/analogue_clock.h"
#include "tests/support/silent_audio.h"
#include "tests/support/temp_folder.h"
#include "tests/support/xvfb.h"

int main(int argc, char** argv) {
  const int ticks = argc > 1 ? std::atoi(argv[1]) : 20000;
  const std::size_t entry_chars = argc > 2 ? std::strtoul(argv[2], nullptr, 10) : 0;
  const SilentAudio silent;
  setenv("TZ", "UTC", 1);
  const Xvfb server;
  setenv("DISPLAY", server.display().c_str(), 1);
  const TempFolder folder;
  Instant now = std::chrono::system_clock::from_time_t(1780000000);
  tk::MainWindow root;
  ChimeEngine chimer;
  SettingsPanel settings(root, settings_file_in(folder.path()));
  root.call({"pack", settings.frame, "-side", "top", "-fill", "x"});
  if (entry_chars > 0) settings.interval_var.set(std::string(entry_chars, '7'));
  AnalogueClock clock(root, &chimer, &settings, [&now] { return now; });
  root.call({"update"});

  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < ticks; ++i) {
    now += std::chrono::seconds(1);
    clock.tick();
    // Redrawn as the tick's timer callback has it: unlike `update idletasks`, which waits for
    // the X server's answer after every redraw, as the program never does.
    root.draw_now();
  }
  const double us =
      std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count();
  std::printf(
      "%d ticks with redraw, an entry of %zu characters: %.1f us per tick on the GUI "
      "thread\n",
      ticks, entry_chars, us / ticks);
}
