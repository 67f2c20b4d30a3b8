// SPDX-License-Identifier: MIT
#pragma once

#include <chrono>
#include <optional>
#include <string>

#include "audio/chime_player.h"
#include "clock/chime_decision.h"
#include "clock/dial_geometry.h"
#include "clock/local_time.h"
#include "settings/settings_panel.h"
#include "tk/held_line_style.h"
#include "tk/main_window.h"
#include "tk/one_shot_timer.h"
#include "tk/prepared_call.h"

// The clock face: a square canvas with a dial drawn once and hands that a tick redraws every
// second for the local time. The tick is also where a scheduled chime is requested, and where
// the player hears whether the coming second 0 may be due.
class AnalogueClock {
 public:
  // `chimer` and `settings` may be null; the clock then only shows the time.
  AnalogueClock(tk::MainWindow& root, ChimePlayer* chimer, SettingsPanel* settings,
                TimeSource now = std::chrono::system_clock::now);

  void draw_face();
  void draw_hand(double angle_deg, double length, int width, const std::string& colour,
                 const std::string& tag);
  void tick();

  // For a change of the settings: asks the schedule again about the second 0 at stake and tells
  // the player the verdict, without touching the status line.
  void recheck_schedule();

  // The minute of the last scheduled chime, so that a minute read twice chimes once.
  const std::optional<ChimeMinute>& last_chime_minute() const { return _last_chime_minute; }

  const int size = 400;
  const int cx = size / 2;
  const int cy = size / 2;
  const int radius = 170;
  const std::string canvas = ".clock";

 private:
  // One reading of the time: the wall clock the tick decides on, and the steady clock at the
  // same moment, on which the player places a chime.
  struct Reading {
    Instant instant;
    std::chrono::steady_clock::time_point steady;
  };

  Reading _read() const;
  bool _should_chime(Instant instant, const LocalTime& now, std::int64_t interval, TimeOfDay start,
                     TimeOfDay end) const;
  // Whether `schedule` asks for a chime at `second_zero`, a reading at second 0 of its minute.
  bool _due_at_second_zero(const LocalTime& second_zero, const ChimeSchedule& schedule) const;
  // Tells the player whether the coming second 0 may be due, by `schedule`.
  void _tell_coming(const Reading& reading, const LocalTime& now,
                    const std::optional<ChimeSchedule>& schedule);
  void _draw_line(Point from, Point to, const std::string& colour, int width);

  tk::MainWindow& _root;
  ChimePlayer* const _chimer;
  SettingsPanel* const _settings;
  std::optional<ChimeMinute> _last_chime_minute;
  // The previous tick's reading, which tells whether a tick late in a minute follows one in
  // the minute before.
  std::optional<Instant> _previous_reading;
  TimeSource _now;
  ZoneWatcher _zone;
  const tk::Widget _canvas;
  // The hands' three looks, which their deletion every tick would otherwise drop from Tk's cache.
  const tk::HeldLineStyle _hand_styles[3];
  // The tick's own commands, which it runs every second.
  const tk::PreparedCall _delete_hands;
  const tk::PreparedCall _draw_hand;
  const tk::PreparedCall _draw_cap;
  tk::OneShotTimer _tick_timer;
};
