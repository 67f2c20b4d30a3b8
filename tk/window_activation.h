// SPDX-License-Identifier: MIT
#pragma once

#include <sys/types.h>

#include <functional>
#include <string>

namespace tk {

// Asks the window manager, through the display's _NET_ACTIVE_WINDOW request, to bring to the
// front the top-level window of class `wm_class` whose owner (its _NET_WM_PID) `owns` accepts.
// Returns whether such a window was found; false too if the display cannot be opened.
bool activate_window(const std::string& wm_class, const std::function<bool(pid_t)>& owns);

}  // namespace tk
