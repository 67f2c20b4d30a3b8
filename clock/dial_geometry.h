// SPDX-License-Identifier: MIT
#pragma once

// Where things stand on the dial. Angles are degrees clockwise from 12 o'clock.

struct Point {
  double x;
  double y;
};

// The point `distance` pixels from the centre (cx, cy) at `angle_deg`; canvas y grows downward.
Point dial_point(double cx, double cy, double angle_deg, double distance);

struct HandAngles {
  double hour;
  double minute;
  double second;
};

// The second hand jumps a whole step per second; the hour hand moves with the minutes only.
HandAngles hand_angles(int hour, int minute, int second);
