// SPDX-License-Identifier: MIT
#include "clock/dial_geometry.h"

#include <cmath>
#include <numbers>

Point dial_point(double cx, double cy, double angle_deg, double distance) {
  // Cosine and sine start at 3 o'clock, hence the 90 taken off: an angle of 90 gives theta 0,
  // straight right of the centre.
  const double theta = (angle_deg - 90.0) * std::numbers::pi / 180.0;
  return {cx + distance * std::cos(theta), cy + distance * std::sin(theta)};
}

HandAngles hand_angles(int hour, int minute, int second) {
  // At 15:30:10 the angles are 105, 181 and 60.
  return {
      .hour = (hour % 12) * 30 + minute * 0.5,
      .minute = minute * 6 + second * 0.1,
      .second = second * 6.0,
  };
}
