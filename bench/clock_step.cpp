// SPDX-License-Identifier: MIT
// How soon the hands show the new time after the wall clock is stepped an hour back or an
// hour forward: the real clock and event loop on a private X server, the wall clock of this
// process stepped by libfaketime (scripts/bench.sh preloads it), at varied moments within a
// second. Prints the time from each step to the first tick that reads the new time.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

#include "clock/analogue_clock.h"
#include "tests/support/wall_clock.h"
#include "tests/support/xvfb.h"
#include "tk/one_shot_timer.h"

namespace {

using namespace std::chrono_literals;
using SteadyClock = std::chrono::steady_clock;

double ms(SteadyClock::duration duration) {
  return std::chrono::duration<double, std::milli>(duration).count();
}

}  // namespace

int main(int argc, char** argv) {
  const int steps = argc > 1 ? std::atoi(argv[1]) : 10;
  const Xvfb server;
  setenv("DISPLAY", server.display().c_str(), 1);
  WallClock wall_clock;
  tk::MainWindow root;
  SteadyClock::time_point stepped{};
  std::vector<double> delays[2];
  int side = 0;
  AnalogueClock clock(root, nullptr, nullptr, [&] {
    if (stepped != SteadyClock::time_point{}) {
      delays[side].push_back(ms(SteadyClock::now() - stepped));
      stepped = {};
    }
    return std::chrono::system_clock::now();
  });

  std::mt19937 random(3);
  std::uniform_int_distribution<int> pause_ms(1500, 2500);
  int done = 0;
  tk::OneShotTimer step(root, [&] {
    if (done == 2 * steps) {
      root.call({"destroy", "."});
      return;
    }
    side = done % 2;
    wall_clock.set(std::chrono::system_clock::now() + (side == 0 ? -1h : 1h));
    stepped = SteadyClock::now();
    ++done;
    step.arm(pause_ms(random));
  });
  step.arm(pause_ms(random));
  root.run();

  std::printf("from a step of the wall clock to the first tick that reads the new time, ms\n");
  std::printf("%-22s %8s %8s %8s\n", "", "p50", "max", "target");
  const char* names[] = {"an hour back", "an hour forward"};
  for (int i = 0; i < 2; ++i) {
    std::sort(delays[i].begin(), delays[i].end());
    std::printf("%-22s %8.1f %8.1f %8s   (%zu steps)\n", names[i], delays[i][delays[i].size() / 2],
                delays[i].back(), "<= 1100", delays[i].size());
  }
}
