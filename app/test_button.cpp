// SPDX-License-Identifier: MIT
#include "app/test_button.h"

// A Tk button's command plays three chimes through a player held by reference, which must outlive
// the button.
void test_chime(ChimeEngine& chimer) {
  chimer.chime(3);
}

// _command is made first, as _button needs its name.
TestButton::TestButton(tk::MainWindow& root, ChimeEngine& chimer)
    : _command(root.define("tolvane_test_chime", [&chimer] { test_chime(chimer); })),
      _button(root, {"button", ".btn", "-text", "Test Chime (x3)", "-font", "Helvetica 12 normal",
                     "-background", "gray20", "-foreground", "white", "-relief", "flat", "-padx",
                     10, "-pady", 5, "-command", _command.name()}) {
  root.call({"pack", ".btn", "-side", "top", "-pady", "0 20"});
}
