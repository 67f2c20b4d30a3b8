// SPDX-License-Identifier: MIT
#pragma once

#include <string>

#include "tests/support/child_process.h"
#include "tests/support/temp_folder.h"

// Openbox on the test's display, as a desktop runs one: it frames every window as GNOME's and
// KDE's window managers do, keeps the EWMH client list and decides which window is active.
class WindowManager {
 public:
  // Throws if openbox does not take the display within ten seconds.
  WindowManager();
  WindowManager(const WindowManager&) = delete;
  WindowManager& operator=(const WindowManager&) = delete;
  // Ends openbox, which gives every window back to the root.
  ~WindowManager();

 private:
  TempFolder _output;
  ChildProcess _openbox;
};
