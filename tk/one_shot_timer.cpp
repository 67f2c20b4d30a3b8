// SPDX-License-Identifier: MIT
#include "tk/one_shot_timer.h"

#include <sys/timerfd.h>
#include <tcl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>

namespace tk {

OneShotTimer::OneShotTimer(MainWindow& window, std::function<void()> action)
    : window_(window),
      action_(std::move(action)),
      fd_(timerfd_create(CLOCK_BOOTTIME, TFD_NONBLOCK | TFD_CLOEXEC)) {
  if (fd_ < 0) throw Error(std::string("cannot create a timer: ") + std::strerror(errno));
  Tcl_CreateFileHandler(fd_, TCL_READABLE, fire, this);
}

OneShotTimer::~OneShotTimer() {
  Tcl_DeleteFileHandler(fd_);
  close(fd_);
}

void OneShotTimer::arm(int delay_ms) {
  // A zero value would disarm the timer; the shortest delay is one nanosecond.
  const long nanoseconds = delay_ms > 0 ? (delay_ms % 1000) * 1'000'000L : 1;
  const itimerspec when{{0, 0}, {delay_ms > 0 ? delay_ms / 1000 : 0, nanoseconds}};
  if (timerfd_settime(fd_, 0, &when, nullptr) != 0) {
    throw Error(std::string("cannot arm a timer: ") + std::strerror(errno));
  }
  armed_ = true;
}

void OneShotTimer::fire(void* self, int) {
  auto& timer = *static_cast<OneShotTimer*>(self);
  std::uint64_t expirations = 0;
  // Nothing to read means the timer was armed anew since it became readable.
  if (read(timer.fd_, &expirations, sizeof expirations) != sizeof expirations) return;
  timer.armed_ = false;
  timer.window_.run_callback(timer.action_);
}

}  // namespace tk
