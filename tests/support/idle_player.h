// SPDX-License-Identifier: MIT
#pragma once

#include <chrono>

#include "audio/chime_engine.h"
#include "tests/support/poll.h"

// Waits up to 20 seconds until `player` neither plays nor readies a sequence; whether it is
// idle. A sequence still playing would touch the audio layer while the next player opens it.
inline bool wait_until_idle(const ChimeEngine& player) {
  return poll_until([&player] { return player.idle(); },
                    std::chrono::seconds(20));
}
