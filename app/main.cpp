#include <iostream>

#include "clock/analogue_clock.h"
#include "tk/main_window.h"

namespace {

void run_clock() {
  tk::MainWindow root;
  root.call({".", "configure", "-background", "gray15"});
  AnalogueClock clock(root, nullptr, nullptr);
  root.define("tolvane_close", [&root] { root.call({"destroy", "."}); });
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
