// SPDX-License-Identifier: MIT
#include "instance/hand_over.h"

#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

#include "instance/window_activation.h"
#include "messages/standard_streams.h"

namespace {

// Long enough for a clock to show its window, or to finish a close whose save waits on a slow
// disk; a clock that has neither after this runs where this start cannot see it.
constexpr auto kWaitForRunningClock = std::chrono::seconds(10);
constexpr auto kLookAgain = std::chrono::milliseconds(50);

}  // namespace

bool take_lock_or_hand_over(SettingsLock& lock, const std::filesystem::path& settings_file) {
  const auto deadline = std::chrono::steady_clock::now() + kWaitForRunningClock;
  bool raised = false;
  for (;;) {
    if (lock.try_take()) return true;
    if (const auto running = lock.holder()) raised = activate_window(*running);
    if (raised || std::chrono::steady_clock::now() >= deadline) break;
    std::this_thread::sleep_for(kLookAgain);
  }
  print_line(STDERR_FILENO, "tolvane: already running with the settings in " +
                                settings_file.string() +
                                (raised ? "; its window is brought to the front" : ""));
  return false;
}
