#include <gtest/gtest.h>

#include <random>
#include <set>
#include <vector>

#include "clock/analogue_clock.h"
#include "tests/support/time_zone.h"
#include "tk/main_window.h"
#include "tk/one_shot_timer.h"

namespace {

TEST(TickDelay, AimsJustPastTheNextWholeSecond) {
  ScopedTimeZone utc("UTC");
  struct Row {
    int millisecond;
    int delay_ms;
  };
  for (const Row& row : {Row{990, 15}, Row{3, 1002}, Row{0, 1005}, Row{500, 505}, Row{999, 6}}) {
    EXPECT_EQ(tick_delay_ms(local_instant(2026, 6, 1, 7, 29, 59, row.millisecond)), row.delay_ms)
        << "at ." << row.millisecond;
  }
}

TEST(TickDelay, TicksThatTakeTimeStillReadEverySecondOnce) {
  ScopedTimeZone utc("UTC");
  std::mt19937 random(7);
  std::uniform_int_distribution<int> work_ms(0, 40);
  Instant at = local_instant(2026, 6, 1, 7, 29, 59, 990);
  std::vector<int> seconds;
  while (seconds.size() < 600) {
    seconds.push_back(to_local_time(at).second);
    // The timer is armed after the tick's work, and the loop may dispatch it a little late.
    const int work = work_ms(random);
    at += std::chrono::milliseconds(work + tick_delay_ms(at) + work_ms(random) / 4);
  }
  for (std::size_t i = 1; i < seconds.size(); ++i) {
    ASSERT_EQ(seconds[i], (seconds[i - 1] + 1) % 60) << "tick " << i;
  }
}

TEST(TickDelay, RealTicksInTheEventLoopReadConsecutiveSeconds) {
  tk::MainWindow root;
  std::vector<Instant> readings;
  AnalogueClock clock(root, nullptr, nullptr, [&readings] {
    readings.push_back(std::chrono::system_clock::now());
    return readings.back();
  });
  tk::OneShotTimer stop(root, [&root] { root.call({"destroy", "."}); });
  stop.arm(4200);
  root.run();

  ASSERT_GE(readings.size(), 4u);
  for (std::size_t i = 1; i < readings.size(); ++i) {
    const auto second = std::chrono::floor<std::chrono::seconds>(readings[i]);
    EXPECT_EQ(second - std::chrono::floor<std::chrono::seconds>(readings[i - 1]),
              std::chrono::seconds(1))
        << "tick " << i;
    EXPECT_LT(readings[i] - second, std::chrono::milliseconds(250)) << "tick " << i;
  }
}

}  // namespace
