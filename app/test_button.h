// SPDX-License-Identifier: MIT
#pragma once

#include "audio/chime_engine.h"
#include "tk/main_window.h"

// The test button's command: three chimes, whether chimes are on or off.
void test_chime(ChimeEngine& chimer);

// The test button ".btn", packed below whatever was packed before it; it goes with its
// command when the handle goes.
class TestButton {
 public:
  TestButton(tk::MainWindow& root, ChimeEngine& chimer);

 private:
  const tk::Command _command;
  const tk::Widget _button;
};
