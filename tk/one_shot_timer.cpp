#include "tk/one_shot_timer.h"

#include <tcl.h>

namespace tk {

OneShotTimer::OneShotTimer(MainWindow& window, std::function<void()> action)
    : window_(window), action_(std::move(action)) {}

OneShotTimer::~OneShotTimer() {
  cancel();
}

void OneShotTimer::arm(int delay_ms) {
  cancel();
  token_ = Tcl_CreateTimerHandler(delay_ms, fire, this);
}

void OneShotTimer::cancel() {
  if (token_) Tcl_DeleteTimerHandler(token_);
  token_ = nullptr;
}

void OneShotTimer::fire(void* self) {
  auto& timer = *static_cast<OneShotTimer*>(self);
  timer.token_ = nullptr;
  // No C++ exception may unwind through Tcl's C frames.
  try {
    timer.action_();
  } catch (const std::exception& error) {
    timer.window_.report_background_error(error);
  }
}

}  // namespace tk
