// SPDX-License-Identifier: MIT
#pragma once

#include <signal.h>

#include <functional>
#include <initializer_list>
#include <utility>
#include <vector>

#include "tk/main_window.h"

namespace tk {

// Runs `action` on the event loop when one of `signals` arrives, as a shutdown, a logout or
// kill sends them. The signal handler itself only writes to a pipe that the event loop
// watches, so no Tcl call ever runs inside it. A signal that is ignored when it is made stays
// ignored. One exists at a time; destruction restores what the signals did before.
class SignalHandler {
 public:
  SignalHandler(MainWindow& window, std::initializer_list<int> signals,
                std::function<void()> action);
  SignalHandler(const SignalHandler&) = delete;
  SignalHandler& operator=(const SignalHandler&) = delete;
  ~SignalHandler();

 private:
  static void on_signal(int signal);
  static void on_readable(void* self, int mask);

  MainWindow& _window;
  std::function<void()> _action;
  int _pipe[2];
  std::vector<std::pair<int, struct sigaction>> _previous;
};

}  // namespace tk
