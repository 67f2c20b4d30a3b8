// SPDX-License-Identifier: MIT
#include "tk/held_line_style.h"

#include <tcl.h>
#include <tk.h>

#include "tk/interpreter.h"

namespace tk {

// Looks up the canvas, takes a counted reference to its colour and to two graphics contexts from
// Tk's caches, and gives all three back on destruction. The display is kept because Tk_FreeGC
// needs it and the canvas itself may be gone by then.
struct HeldLineStyle::Held {
  Display* display;
  XColor* colour;
  GC line;
  GC arrowheads;
};

HeldLineStyle::HeldLineStyle(MainWindow& window, const std::string& canvas,
                             const std::string& colour, int width, const std::string& cap_style) {
  Tcl_Interp* const interp = window.interpreter().interp;
  const Tk_Window main = Tk_MainWindow(interp);
  const Tk_Window tkwin = main ? Tk_NameToWindow(interp, canvas.c_str(), main) : nullptr;
  int cap = 0;
  if (!tkwin || Tk_GetCapStyle(interp, cap_style.c_str(), &cap) != TCL_OK) {
    throw Error(Tcl_GetStringResult(interp));
  }
  XColor* const pixel = Tk_GetColor(interp, tkwin, Tk_GetUid(colour.c_str()));
  if (!pixel) throw Error(Tcl_GetStringResult(interp));
  // What a canvas line asks Tk for: the cache finds a context by these values.
  XGCValues values{};
  values.foreground = pixel->pixel;
  values.line_width = width;
  values.cap_style = cap;
  values.join_style = JoinRound;
  const unsigned long mask = GCForeground | GCLineWidth | GCCapStyle | GCJoinStyle;
  const GC line = Tk_GetGC(tkwin, mask, &values);
  // Only the width differs for the arrowheads. With a `width` of 0 both calls yield the same
  // context, counted twice, so the destructor's two frees still match.
  values.line_width = 0;
  const GC arrowheads = Tk_GetGC(tkwin, mask, &values);
  _held = std::make_unique<Held>(Held{Tk_Display(tkwin), pixel, line, arrowheads});
}

HeldLineStyle::~HeldLineStyle() {
  Tk_FreeGC(_held->display, _held->line);
  Tk_FreeGC(_held->display, _held->arrowheads);
  Tk_FreeColor(_held->colour);
}

}  // namespace tk
