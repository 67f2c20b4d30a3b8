#include <iostream>

#include "app/test_button.h"
#include "audio/chime_engine.h"
#include "clock/analogue_clock.h"
#include "settings/settings_panel.h"
#include "tk/main_window.h"

namespace {

// The parts come up in this order: the clock's first tick, run while it is made, already
// asks the panel for the schedule and may ask the player for a chime; nothing is shown
// before the event loop runs.
void run_clock() {
  tk::MainWindow root;
  root.call({".", "configure", "-background", "gray15"});
  ChimeEngine chimer;
  SettingsPanel settings(root);
  root.call({"pack", settings.frame, "-side", "top", "-fill", "x"});
  AnalogueClock clock(root, &chimer, &settings);
  create_test_button(root, chimer);
  root.define("tolvane_close", [&root, &settings] {
    settings._save();
    root.call({"destroy", "."});
  });
  root.call({"wm", "protocol", ".", "WM_DELETE_WINDOW", "tolvane_close"});
  root.run();
}

}  // namespace

int main() {
  try {
    run_clock();
  } catch (const std::exception& error) {
    std::cerr << "tolvane: " << error.what() << '\n';
    return 1;
  }
  return 0;
}
