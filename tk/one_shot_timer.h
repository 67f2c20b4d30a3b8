#pragma once

#include <functional>

#include "tk/main_window.h"

struct Tcl_TimerToken_;

namespace tk {

// A timer of the event loop that runs its action once per arming. Arming again replaces the
// pending run, so at most one is ever pending; destruction cancels it.
class OneShotTimer {
 public:
  OneShotTimer(MainWindow& window, std::function<void()> action);
  OneShotTimer(const OneShotTimer&) = delete;
  OneShotTimer& operator=(const OneShotTimer&) = delete;
  ~OneShotTimer();

  void arm(int delay_ms);
  bool armed() const { return token_ != nullptr; }

 private:
  static void fire(void* self);
  void cancel();

  MainWindow& window_;
  std::function<void()> action_;
  Tcl_TimerToken_* token_ = nullptr;
};

}  // namespace tk
