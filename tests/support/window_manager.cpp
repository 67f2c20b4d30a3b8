// SPDX-License-Identifier: MIT
#include "tests/support/window_manager.h"

#include <signal.h>

#include <chrono>
#include <stdexcept>

#include "tests/support/poll.h"
#include "tests/support/x_window.h"

namespace {

constexpr const char* kReadyClass = "TolvaneRig";

bool managed() {
  return XWindowProbe().window_manager_runs();
}

}  // namespace

WindowManager::WindowManager()
    : _openbox(std::vector<std::string>{"openbox", "--sm-disable"}, {}, _output.path().string()) {
  if (!poll_until(managed, std::chrono::seconds(10))) {
    throw std::runtime_error("openbox did not take the display: " + _openbox.standard_error());
  }
  // Openbox announces itself on the root window before it starts to handle windows, and never
  // shows one whose request to be mapped came between the two: a window made then stays
  // unmapped for good. It is ready once a window of the rig's own, made afresh at each look,
  // has come into its client list; that window, which takes no focus that could move another
  // window later, is then gone from the list again.
  const auto listed = [](std::size_t count) {
    return [count] { return XWindowProbe().count(kReadyClass) == count; };
  };
  const auto shows_a_window = [&listed] {
    XWindowProbe probe;
    probe.open_window(kReadyClass, false);
    return poll_until(listed(1), std::chrono::seconds(1));
  };
  if (!poll_until(shows_a_window, std::chrono::seconds(20)) ||
      !poll_until(listed(0), std::chrono::seconds(10))) {
    throw std::runtime_error("openbox took the display but showed no window within 20 s: " +
                             _openbox.standard_error());
  }
}

WindowManager::~WindowManager() {
  kill(_openbox.pid(), SIGTERM);
  _openbox.wait(std::chrono::seconds(10));
  // Openbox takes its announcement with it, so that the next window manager starts afresh.
  poll_until([] { return !managed(); }, std::chrono::seconds(5));
}
