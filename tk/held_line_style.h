// SPDX-License-Identifier: MIT
#pragma once

#include <memory>
#include <string>

#include "tk/main_window.h"

namespace tk {

// Keeps in Tk's cache the two graphics contexts that a canvas line with this colour, width and
// cap style is drawn with (the line's, and its arrowheads' of width 0), with the line's default
// round joins. Tk frees a graphics context in the X server with the last item that uses it, so
// lines deleted and made anew every second would otherwise make and free theirs every time;
// while this lives, a new line finds them in the cache.
class HeldLineStyle {
 public:
  HeldLineStyle(MainWindow& window, const std::string& canvas, const std::string& colour, int width,
                const std::string& cap_style);
  HeldLineStyle(const HeldLineStyle&) = delete;
  HeldLineStyle& operator=(const HeldLineStyle&) = delete;
  ~HeldLineStyle();

 private:
  struct Held;
  std::unique_ptr<Held> _held;
};

}  // namespace tk
