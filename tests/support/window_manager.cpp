// SPDX-License-Identifier: MIT
#include "tests/support/window_manager.h"

#include <signal.h>

#include <chrono>
#include <stdexcept>

#include "tests/support/poll.h"
#include "tests/support/x_window.h"

namespace {

bool managed() {
  return XWindowProbe().window_manager_runs();
}

}  // namespace

WindowManager::WindowManager()
    : _openbox(std::vector<std::string>{"openbox", "--sm-disable"}, {}, _output.path().string()) {
  if (!poll_until(managed, std::chrono::seconds(10))) {
    throw std::runtime_error("openbox did not take the display: " + _openbox.standard_error());
  }
}

WindowManager::~WindowManager() {
  kill(_openbox.pid(), SIGTERM);
  _openbox.wait(std::chrono::seconds(10));
  // Openbox takes its announcement with it, so that the next window manager starts afresh.
  poll_until([] { return !managed(); }, std::chrono::seconds(5));
}
