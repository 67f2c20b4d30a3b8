// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <sstream>

#include "audio/chime_engine.h"
#include "clock/analogue_clock.h"
#include "tests/support/silent_audio.h"
#include "tests/support/temp_folder.h"
#include "tests/support/time_zone.h"

namespace {

using namespace std::chrono_literals;

long resident_kib() {
  std::ifstream in("/proc/self/status");
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
  }
  return -1;
}

// A week of the real clock, panel and player at one tick a second, redrawn once a minute.
TEST(Soak, AWeekOfTicksChimesTwentyOneTimesADayAndGrowsNothing) {
  const SilentAudio silent;
  const ScopedTimeZone utc("UTC");
  const TempFolder folder;
  Instant now = local_instant(2026, 6, 1, 0, 0, 0);
  tk::MainWindow root;
  ChimeEngine chimer;
  SettingsPanel settings(root, settings_file_in(folder.path()));
  root.call({"pack", settings.frame, "-side", "top", "-fill", "x"});
  AnalogueClock clock(root, &chimer, &settings, [&now] { return now; });

  long after_first_day = 0;
  for (int day = 0; day < 7; ++day) {
    int chimes = 0;
    for (int second = 0; second < 24 * 3600; ++second) {
      now += 1s;
      const auto before = clock.last_chime_minute();
      clock.tick();
      chimes += clock.last_chime_minute() != before;
      if (second % 60 == 0) root.call({"update", "idletasks"});
    }
    EXPECT_EQ(chimes, 21) << "day " << day;
    std::istringstream items(root.call({".clock", "find", "all"}));
    EXPECT_EQ(std::distance(std::istream_iterator<std::string>(items),
                            std::istream_iterator<std::string>()),
              78)
        << "day " << day;
    if (day == 0) after_first_day = resident_kib();
  }
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  // AddressSanitizer holds freed memory back to catch late uses, and ThreadSanitizer keeps what
  // it learnt of each of the sequences' threads, so the process grows anyway.
  (void)after_first_day;
#else
  EXPECT_LT(resident_kib() - after_first_day, 1024) << "KiB grown over six more days";
#endif
}

}  // namespace
