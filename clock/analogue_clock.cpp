// SPDX-License-Identifier: MIT
#include "clock/analogue_clock.h"

namespace {

constexpr const char* kCanvasColour = "darkorchid4";
constexpr const char* kFaceColour = "#16213e";
constexpr const char* kMarkColour = "#e0e0e0";
constexpr const char* kMinuteTickColour = "#888888";
constexpr const char* kNumeralFont = "Helvetica 13 bold";
constexpr const char* kHandTag = "hand";
constexpr int kDotRadius = 5;

}  // namespace

AnalogueClock::AnalogueClock(tk::MainWindow& root, ChimePlayer* chimer, SettingsPanel* settings,
                             TimeSource now)
    : root(root),
      chimer(chimer),
      settings(settings),
      _now(std::move(now)),
      // The scroll commands are scripts: given here, no X resource can set them.
      _canvas(root, {"canvas", canvas, "-width", size, "-height", size, "-background",
                     kCanvasColour, "-xscrollcommand", "", "-yscrollcommand", ""}),
      // A tick from the timer is drawn within its callback, so that Tk flushes the tick's
      // requests and the redraw's together. The first tick, in the constructor, is not: the
      // work Tk puts off until idle then includes showing the window.
      _tick_timer(root, [this] {
        tick();
        this->root.draw_now();
      }) {
  // A chime readied for the coming minute is called off before the settings may no longer ask
  // for it; the ticks that follow ask for it again if they still do.
  if (settings && chimer) settings->on_schedule_change([chimer] { chimer->call_off(); });
  root.call({"wm", "title", ".", "Tolvane"});
  root.call({"wm", "resizable", ".", 0, 0});
  root.call({"pack", canvas, "-side", "top", "-padx", 20, "-pady", 20});
  draw_face();
  tick();
}

void AnalogueClock::draw_face() {
  const int r = radius;
  root.call({canvas, "create", "oval", cx - r, cy - r, cx + r, cy + r, "-outline", kMarkColour,
             "-width", 3, "-fill", kFaceColour});
  for (int hour = 1; hour <= 12; ++hour) {
    const double angle = hour * 30.0;
    draw_line(dial_point(cx, cy, angle, r), dial_point(cx, cy, angle, r - 18), kMarkColour, 2);
    const Point numeral = dial_point(cx, cy, angle, r - 34);
    root.call({canvas, "create", "text", numeral.x, numeral.y, "-text", hour, "-fill", kMarkColour,
               "-font", kNumeralFont});
  }
  for (int minute = 0; minute < 60; ++minute) {
    if (minute % 5 == 0) continue;
    const double angle = minute * 6.0;
    draw_line(dial_point(cx, cy, angle, r), dial_point(cx, cy, angle, r - 8), kMinuteTickColour, 1);
  }
  root.call({canvas, "create", "oval", cx - kDotRadius, cy - kDotRadius, cx + kDotRadius,
             cy + kDotRadius, "-fill", kMarkColour, "-outline", ""});
}

void AnalogueClock::draw_line(Point from, Point to, const std::string& colour, int width) {
  root.call(
      {canvas, "create", "line", from.x, from.y, to.x, to.y, "-fill", colour, "-width", width});
}

void AnalogueClock::draw_hand(double angle_deg, double length, int width, const std::string& colour,
                              const std::string& tag) {
  const Point tip = dial_point(cx, cy, angle_deg, length);
  root.call({canvas, "create", "line", cx, cy, tip.x, tip.y, "-fill", colour, "-width", width,
             "-capstyle", "round", "-tags", tag});
}

bool AnalogueClock::_should_chime(Instant instant, const LocalTime& now, std::int64_t interval,
                                  TimeOfDay start, TimeOfDay end) const {
  const bool after_minute_before =
      previous_reading && in_minute_before(*previous_reading, instant, now.second);
  return chime_due(now, interval, start, end, last_chime_minute, after_minute_before);
}

void AnalogueClock::_ready_player(Instant instant, const LocalTime& now,
                                  const std::optional<ChimeSchedule>& schedule) {
  const auto coming = schedule ? coming_second_zero(instant, now.second) : std::nullopt;
  if (coming && chime_due(to_local_time(*coming), schedule->interval_minutes, schedule->start_time,
                          schedule->end_time, last_chime_minute, false)) {
    chimer->get_ready(
        std::chrono::duration_cast<std::chrono::steady_clock::duration>(*coming - instant),
        std::chrono::seconds(kLateChimeSeconds));
  } else {
    // A chime readied for a second 0 that this reading has passed without asking for it, or
    // that the settings or a step of the clock have left behind, is not to sound.
    chimer->call_off();
  }
}

void AnalogueClock::tick() {
  const Instant instant = _now();
  // Armed before the rest of the work, so that nothing it throws can stop the clock.
  _tick_timer.arm(tick_delay_ms(instant));
  root.call({canvas, "delete", kHandTag});
  _zone.follow();
  const LocalTime now = to_local_time(instant);

  const auto schedule = settings ? settings->get_settings() : std::nullopt;
  if (schedule && _should_chime(instant, now, schedule->interval_minutes, schedule->start_time,
                                schedule->end_time)) {
    // Recorded before the request: a chime the player drops is not tried again.
    last_chime_minute = ChimeMinute::of(now);
    if (chimer) chimer->chime(1, 1000);
  } else if (chimer) {
    _ready_player(instant, now, schedule);
  }
  previous_reading = instant;

  const HandAngles angles = hand_angles(now.hour, now.minute, now.second);
  draw_hand(angles.hour, radius * 0.55, 6, kMarkColour, kHandTag);
  draw_hand(angles.minute, radius * 0.8, 4, kMarkColour, kHandTag);
  draw_hand(angles.second, radius * 0.88, 2, kMarkColour, kHandTag);
  root.call({canvas, "create", "oval", cx - kDotRadius, cy - kDotRadius, cx + kDotRadius,
             cy + kDotRadius, "-fill", kMarkColour, "-outline", "", "-tags", kHandTag});
}
