// SPDX-License-Identifier: MIT
#include <unistd.h>

#include <string>

#include "app/process_setup.h"
#include "app/test_button.h"
#include "audio/chime_engine.h"
#include "clock/analogue_clock.h"
#include "instance/hand_over.h"
#include "instance/settings_lock.h"
#include "instance/settings_place.h"
#include "messages/standard_streams.h"
#include "settings/settings_panel.h"
#include "tk/main_window.h"
#include "tk/signal_handler.h"

namespace {

// The parts come up in this order, once the process is set up. A second start by the same user
// with the same settings file hands over to the running clock before it opens anything. The
// clock's first tick, run while it is made, already asks the panel for the schedule and may ask
// the player for a chime; nothing is shown before the event loop runs. Every change of the
// settings then has the clock ask the schedule again, and the player hear the verdict.
void run_clock() {
  const SettingsPlace place = settings_place();
  SettingsLock lock(place.file);
  if (!lock.held() && !take_lock_or_hand_over(lock, place.file)) return;
  tk::MainWindow root;
  root.call({".", "configure", "-background", "gray15"});
  ChimeEngine chimer;
  SettingsPanel settings(root, place.refused ? std::nullopt : std::optional(place.file),
                         place.defaults);
  root.call({"pack", settings.frame, "-side", "top", "-fill", "x"});
  AnalogueClock clock(root, &chimer, &settings);
  settings.on_schedule_change([&clock] { clock.recheck_schedule(); });
  const TestButton btn(root, chimer);
  // A start while the save runs waits for this clock to end rather than raise its window.
  const auto close = [&root, &settings, &lock] {
    lock.mark_closing();
    settings._save();
    root.call({"destroy", "."});
  };
  const tk::Command close_command = root.define("tolvane_close", close);
  root.call({"wm", "protocol", ".", "WM_DELETE_WINDOW", close_command.name()});
  // A shutdown, a logout or kill ends the clock as closing its window does; a display that
  // goes away still leaves the settings saved.
  const tk::SignalHandler quit(root, {SIGTERM, SIGHUP, SIGINT}, close);
  root.on_display_lost([&settings, &lock] {
    lock.mark_closing();
    settings._save();
  });
  root.run();
}

}  // namespace

int main() {
  try {
    set_up_process();
    run_clock();
  } catch (const std::exception& error) {
    print_line(STDERR_FILENO, std::string("tolvane: ") + error.what());
    return 1;
  }
  return 0;
}
