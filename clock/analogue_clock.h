// SPDX-License-Identifier: MIT
#pragma once

#include <optional>
#include <string>

#include "audio/chime_player.h"
#include "clock/chime_decision.h"
#include "clock/dial_geometry.h"
#include "clock/local_time.h"
#include "settings/settings_panel.h"
#include "tk/main_window.h"
#include "tk/one_shot_timer.h"

// The clock face: a square canvas with a dial drawn once and hands that a tick redraws every
// second for the local time. The tick is also where a scheduled chime is requested.
class AnalogueClock {
 public:
  // `chimer` and `settings` may be null; the clock then only shows the time. The clock takes
  // the panel's notice of a change to the schedule.
  AnalogueClock(tk::MainWindow& root, ChimePlayer* chimer, SettingsPanel* settings,
                TimeSource now = std::chrono::system_clock::now);

  void draw_face();
  void draw_hand(double angle_deg, double length, int width, const std::string& colour,
                 const std::string& tag);
  void tick();

  tk::MainWindow& root;
  ChimePlayer* chimer;
  SettingsPanel* settings;
  // The minute of the last scheduled chime, so that a minute read twice chimes once.
  std::optional<ChimeMinute> last_chime_minute;
  // The previous tick's reading, which tells whether a tick late in a minute follows one in
  // the minute before.
  std::optional<Instant> previous_reading;
  const int size = 400;
  const int cx = size / 2;
  const int cy = size / 2;
  const int radius = 170;
  const std::string canvas = ".clock";

 private:
  bool _should_chime(Instant instant, const LocalTime& now, std::int64_t interval, TimeOfDay start,
                     TimeOfDay end) const;
  // Readies the player for the coming second 0 if a chime may fall due then, and otherwise
  // calls off a chime it readied.
  void _ready_player(Instant instant, const LocalTime& now,
                     const std::optional<ChimeSchedule>& schedule);
  void draw_line(Point from, Point to, const std::string& colour, int width);

  TimeSource _now;
  ZoneWatcher _zone;
  const tk::Widget _canvas;
  tk::OneShotTimer _tick_timer;
};
