// SPDX-License-Identifier: MIT
#pragma once

#include <chrono>
#include <thread>

// Checks `condition` every `step` until it holds or `timeout` has passed; whether it held. A
// test waits for its event this way, never for a fixed time.
template <typename Condition>
bool poll_until(Condition condition, std::chrono::milliseconds timeout,
                std::chrono::milliseconds step = std::chrono::milliseconds(10)) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    if (condition()) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(step);
  }
}
