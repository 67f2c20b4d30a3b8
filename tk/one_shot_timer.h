// SPDX-License-Identifier: MIT
#pragma once

#include <functional>

#include "tk/main_window.h"

namespace tk {

// A timer of the event loop that runs its action once per arming. Arming again replaces the
// pending run, so at most one is ever pending; destruction cancels it.
//
// Tcl's own timers keep their deadlines on the wall clock, so a wall clock set back an hour
// holds them back for that hour. This one counts its delay on the clock that measures time
// since boot, suspended time included: a step of the wall clock leaves it alone, and after a
// suspend a delay that has run out fires at once.
class OneShotTimer {
 public:
  OneShotTimer(MainWindow& window, std::function<void()> action);
  OneShotTimer(const OneShotTimer&) = delete;
  OneShotTimer& operator=(const OneShotTimer&) = delete;
  ~OneShotTimer();

  void arm(int delay_ms);
  bool armed() const { return _armed; }

 private:
  static void fire(void* self, int mask);

  MainWindow& _window;
  std::function<void()> _action;
  int _fd;
  bool _armed = false;
};

}  // namespace tk
