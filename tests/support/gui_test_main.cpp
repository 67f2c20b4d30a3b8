#include <gtest/gtest.h>

#include "tests/support/xvfb.h"

// Every test binary that opens windows runs against one X server of its own.
int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  Xvfb xvfb;
  return RUN_ALL_TESTS();
}
