// SPDX-License-Identifier: MIT
#pragma once

// Inside the Tk layer only: what a MainWindow holds of Tcl.
#include <tcl.h>

#include "tk/main_window.h"

namespace tk {

struct Interpreter {
  Tcl_Interp* interp = nullptr;
  Tcl_Encoding utf8 = nullptr;
};

}  // namespace tk
