// SPDX-License-Identifier: MIT
#pragma once

#include "tests/support/child_process.h"
#include "tests/support/scoped_env.h"

// SDL's dummy driver, for tests whose subject is not the sound: it plays into nothing and,
// unlike the disk driver, prints nothing.
inline constexpr const char* kSilentDriver = "dummy";

// The environment of a program under test that plays into nothing, with `more` besides.
inline ChildProcess::Environment silent_audio(ChildProcess::Environment more = {}) {
  more["SDL_AUDIODRIVER"] = kSilentDriver;
  return more;
}

// A player made in the test's own process plays into nothing for the scope of this object.
class SilentAudio {
 public:
  SilentAudio() : _driver("SDL_AUDIODRIVER", kSilentDriver) {}

 private:
  ScopedEnv _driver;
};
