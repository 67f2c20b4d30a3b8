// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <cstdlib>

#include "tests/support/xvfb.h"

// Every test binary that opens windows runs against one X server of its own.
int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  Xvfb xvfb;
  setenv("DISPLAY", xvfb.display().c_str(), 1);
  return RUN_ALL_TESTS();
}
