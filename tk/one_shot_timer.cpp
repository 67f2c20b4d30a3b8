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
    : _window(window),
      _action(std::move(action)),
      _fd(timerfd_create(CLOCK_BOOTTIME, TFD_NONBLOCK | TFD_CLOEXEC)) {
  if (_fd < 0) throw Error(std::string("cannot create a timer: ") + std::strerror(errno));
  Tcl_CreateFileHandler(_fd, TCL_READABLE, fire, this);
}

OneShotTimer::~OneShotTimer() {
  Tcl_DeleteFileHandler(_fd);
  close(_fd);
}

void OneShotTimer::arm(int delay_ms) {
  // A zero value would disarm the timer; the shortest delay is one nanosecond.
  const long nanoseconds = delay_ms > 0 ? (delay_ms % 1000) * 1'000'000L : 1;
  const itimerspec when{{0, 0}, {delay_ms > 0 ? delay_ms / 1000 : 0, nanoseconds}};
  if (timerfd_settime(_fd, 0, &when, nullptr) != 0) {
    throw Error(std::string("cannot arm a timer: ") + std::strerror(errno));
  }
  _armed = true;
}

void OneShotTimer::fire(void* self, int) {
  auto& timer = *static_cast<OneShotTimer*>(self);
  std::uint64_t expirations = 0;
  // Nothing to read means the timer was armed anew since it became readable.
  if (read(timer._fd, &expirations, sizeof expirations) != sizeof expirations) return;
  timer._armed = false;
  timer._window.run_callback(timer._action);
}

}  // namespace tk
