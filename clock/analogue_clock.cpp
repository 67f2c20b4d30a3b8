// SPDX-License-Identifier: MIT
#include "clock/analogue_clock.h"

namespace {

constexpr const char* kCanvasColour = "darkorchid4";
constexpr const char* kFaceColour = "#16213e";
constexpr const char* kMarkColour = "#e0e0e0";
constexpr const char* kMinuteTickColour = "#888888";
constexpr const char* kNumeralFont = "Helvetica 13 bold";
constexpr const char* kHandTag = "hand";

// The dial, in pixels inward from its rim.
constexpr int kRimWidth = 3;
constexpr int kHourTickLength = 18;
constexpr int kHourTickWidth = 2;
constexpr int kNumeralInset = 34;
constexpr int kMinuteTickLength = 8;
constexpr int kDotRadius = 5;

// The hands: length as a fraction of the dial's radius, and width in pixels.
constexpr double kHourHandFraction = 0.55;
constexpr double kMinuteHandFraction = 0.8;
constexpr double kSecondHandFraction = 0.88;
constexpr int kHourHandWidth = 6;
constexpr int kMinuteHandWidth = 4;
constexpr int kSecondHandWidth = 2;
constexpr const char* kHandCapStyle = "round";

}  // namespace

AnalogueClock::AnalogueClock(tk::MainWindow& root, ChimePlayer* chimer, SettingsPanel* settings,
                             TimeSource now)
    : _root(root),
      _chimer(chimer),
      _settings(settings),
      _now(std::move(now)),
      // The scroll commands are scripts: given here, no X resource can set them.
      _canvas(root, {"canvas", canvas, "-width", size, "-height", size, "-background",
                     kCanvasColour, "-xscrollcommand", "", "-yscrollcommand", ""}),
      _hand_styles{{root, canvas, kMarkColour, kHourHandWidth, kHandCapStyle},
                   {root, canvas, kMarkColour, kMinuteHandWidth, kHandCapStyle},
                   {root, canvas, kMarkColour, kSecondHandWidth, kHandCapStyle}},
      _delete_hands(root, {canvas, "delete", kHandTag}),
      _draw_hand(root, {canvas, "create", "line", cx, cy, tk::kSlot, tk::kSlot, "-fill", tk::kSlot,
                        "-width", tk::kSlot, "-capstyle", kHandCapStyle, "-tags", tk::kSlot}),
      _draw_cap(root, {canvas, "create", "oval", cx - kDotRadius, cy - kDotRadius, cx + kDotRadius,
                       cy + kDotRadius, "-fill", kMarkColour, "-outline", "", "-tags", kHandTag}),
      // A tick from the timer is drawn within its callback, so that Tk flushes the tick's
      // requests and the redraw's together. The first tick, in the constructor, is not: the
      // work Tk puts off until idle then includes showing the window.
      _tick_timer(root, [this] {
        tick();
        _root.draw_now();
      }) {
  _root.call({"wm", "title", ".", "Tolvane"});
  _root.call({"wm", "resizable", ".", 0, 0});
  _root.call({"pack", canvas, "-side", "top", "-padx", 20, "-pady", 20});
  draw_face();
  tick();
}

void AnalogueClock::draw_face() {
  const int r = radius;
  _root.call({canvas, "create", "oval", cx - r, cy - r, cx + r, cy + r, "-outline", kMarkColour,
              "-width", kRimWidth, "-fill", kFaceColour});
  for (int hour = 1; hour <= 12; ++hour) {
    const double angle = hour * 30.0;
    _draw_line(dial_point(cx, cy, angle, r), dial_point(cx, cy, angle, r - kHourTickLength),
               kMarkColour, kHourTickWidth);
    const Point numeral = dial_point(cx, cy, angle, r - kNumeralInset);
    _root.call({canvas, "create", "text", numeral.x, numeral.y, "-text", hour, "-fill", kMarkColour,
                "-font", kNumeralFont});
  }
  for (int minute = 0; minute < 60; ++minute) {
    if (minute % 5 == 0) continue;
    const double angle = minute * 6.0;
    _draw_line(dial_point(cx, cy, angle, r), dial_point(cx, cy, angle, r - kMinuteTickLength),
               kMinuteTickColour, 1);
  }
  _root.call({canvas, "create", "oval", cx - kDotRadius, cy - kDotRadius, cx + kDotRadius,
              cy + kDotRadius, "-fill", kMarkColour, "-outline", ""});
}

void AnalogueClock::_draw_line(Point from, Point to, const std::string& colour, int width) {
  _root.call(
      {canvas, "create", "line", from.x, from.y, to.x, to.y, "-fill", colour, "-width", width});
}

void AnalogueClock::draw_hand(double angle_deg, double length, int width, const std::string& colour,
                              const std::string& tag) {
  const Point tip = dial_point(cx, cy, angle_deg, length);
  _draw_hand({tip.x, tip.y, colour, width, tag});
}

AnalogueClock::Reading AnalogueClock::_read() const {
  const Instant instant = _now();
  return {instant, std::chrono::steady_clock::now()};
}

bool AnalogueClock::_should_chime(Instant instant, const LocalTime& now, std::int64_t interval,
                                  TimeOfDay start, TimeOfDay end) const {
  const bool after_minute_before =
      _previous_reading && in_minute_before(*_previous_reading, instant, now.second);
  return chime_due(now, interval, start, end, _last_chime_minute, after_minute_before);
}

bool AnalogueClock::_due_at_second_zero(const LocalTime& second_zero,
                                        const ChimeSchedule& schedule) const {
  return chime_due(second_zero, schedule.interval_minutes, schedule.start_time, schedule.end_time,
                   _last_chime_minute, false);
}

void AnalogueClock::_tell_coming(const Reading& reading, const LocalTime& now,
                                 const std::optional<ChimeSchedule>& schedule) {
  const auto coming = schedule ? coming_second_zero(reading.instant, now.second) : std::nullopt;
  if (coming && _due_at_second_zero(to_local_time(*coming), *schedule)) {
    _chimer->get_ready(
        reading.steady + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                             *coming - reading.instant),
        std::chrono::seconds(kLateChimeSeconds));
  } else {
    // A chime readied for a second 0 that this reading has passed without asking for it, or
    // that the settings or a step of the clock have left behind, is not to sound.
    _chimer->call_off();
  }
}

void AnalogueClock::recheck_schedule() {
  if (!_chimer || !_settings) return;
  const Reading reading = _read();
  const LocalTime now = to_local_time(reading.instant);
  const auto schedule = _settings->schedule();
  // Just after a second 0 whose tick has not come yet, a chime may sound unasked: it goes on
  // while the schedule still asks for it, and the tick asks for it.
  LocalTime second_zero = now;
  second_zero.second = 0;
  if (schedule && now.second < kLateChimeSeconds && _due_at_second_zero(second_zero, *schedule)) {
    return;
  }
  _tell_coming(reading, now, schedule);
}

void AnalogueClock::tick() {
  const Reading reading = _read();
  const Instant instant = reading.instant;
  // Armed before the rest of the work, so that nothing it throws can stop the clock.
  _tick_timer.arm(tick_delay_ms(instant));
  _delete_hands();
  _zone.follow();
  const LocalTime now = to_local_time(instant);

  const auto schedule = _settings ? _settings->get_settings() : std::nullopt;
  if (schedule && _should_chime(instant, now, schedule->interval_minutes, schedule->start_time,
                                schedule->end_time)) {
    // Recorded before the request: a chime the player drops is not tried again.
    _last_chime_minute = ChimeMinute::of(now);
    if (_chimer) _chimer->chime(1, 1000);
  } else if (_chimer) {
    _tell_coming(reading, now, schedule);
  }
  _previous_reading = instant;

  const HandAngles angles = hand_angles(now.hour, now.minute, now.second);
  draw_hand(angles.hour, radius * kHourHandFraction, kHourHandWidth, kMarkColour, kHandTag);
  draw_hand(angles.minute, radius * kMinuteHandFraction, kMinuteHandWidth, kMarkColour, kHandTag);
  draw_hand(angles.second, radius * kSecondHandFraction, kSecondHandWidth, kMarkColour, kHandTag);
  _draw_cap();
}
