#pragma once

#include <string>

#include "clock/dial_geometry.h"
#include "clock/local_time.h"
#include "tk/main_window.h"
#include "tk/one_shot_timer.h"

class ChimeEngine;
class SettingsPanel;

// The clock face: a square canvas with a dial drawn once and hands that a tick redraws every
// second for the local time.
class AnalogueClock {
 public:
  // `chimer` and `settings` may be null; the clock then only shows the time.
  AnalogueClock(tk::MainWindow& root, ChimeEngine* chimer, SettingsPanel* settings,
                TimeSource now = std::chrono::system_clock::now);

  void draw_face();
  void draw_hand(double angle_deg, double length, int width, const std::string& colour,
                 const std::string& tag);
  void tick();

  tk::MainWindow& root;
  ChimeEngine* chimer;
  SettingsPanel* settings;
  const int size = 400;
  const int cx = size / 2;
  const int cy = size / 2;
  const int radius = 170;
  const std::string canvas = ".clock";

 private:
  void draw_line(Point from, Point to, const std::string& colour, int width);

  TimeSource now_;
  tk::OneShotTimer tick_timer_;
};
