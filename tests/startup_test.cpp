#include <gtest/gtest.h>

#include <thread>

#include "tests/support/child_process.h"
#include "tests/support/temp_folder.h"
#include "tests/support/x_window.h"

namespace {

using namespace std::chrono_literals;

constexpr std::uint32_t kGray15 = 0x262626;
constexpr std::uint32_t kDarkOrchid4 = 0x68228b;

std::uint32_t settled_pixel(XWindowProbe& x, unsigned long window, int px, int py,
                            std::uint32_t expected) {
  std::uint32_t seen = 0;
  for (int attempt = 0; attempt < 100 && seen != expected; ++attempt) {
    seen = x.pixel(window, px, py);
    if (seen != expected) std::this_thread::sleep_for(20ms);
  }
  return seen;
}

TEST(Startup, OpensTheWindowAndEndsQuietlyWhenClosed) {
  TempFolder folder;
  ChildProcess program(TOLVANE_BINARY, {}, folder.path());
  XWindowProbe x;
  const auto window = x.wait_viewable("Tolvane", 10s);
  ASSERT_TRUE(window) << program.standard_error();

  EXPECT_EQ(settled_pixel(x, *window, 5, 5, kGray15), kGray15);
  EXPECT_EQ(settled_pixel(x, *window, 25, 25, kDarkOrchid4), kDarkOrchid4);

  x.send_delete_window(*window);
  EXPECT_EQ(program.wait(10s), 0);
  EXPECT_EQ(program.standard_output(), "");
  EXPECT_EQ(program.standard_error(), "");
}

TEST(Startup, ClosingBeforeTheFirstTimerFiresEndsNormally) {
  TempFolder folder;
  ChildProcess program(TOLVANE_BINARY, {}, folder.path());
  XWindowProbe x;
  const auto window = x.wait_viewable("Tolvane", 10s);
  ASSERT_TRUE(window);
  x.send_delete_window(*window);
  EXPECT_EQ(program.wait(10s), 0);
  EXPECT_EQ(program.standard_error(), "");
}

TEST(Startup, WithoutADisplayItFailsOnStandardError) {
  TempFolder folder;
  ChildProcess program(TOLVANE_BINARY, {{"DISPLAY", std::nullopt}}, folder.path());
  const auto status = program.wait(10s);
  ASSERT_TRUE(status);
  EXPECT_NE(*status, 0);
  EXPECT_EQ(program.standard_output(), "");
  EXPECT_NE(program.standard_error().find("display"), std::string::npos)
      << program.standard_error();
}

}  // namespace
