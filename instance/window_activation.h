// SPDX-License-Identifier: MIT
#pragma once

#include <sys/types.h>

// Brings the clock's window that process `owner` shows on this host to the front, as a pager
// does: through the window manager's _NET_ACTIVE_WINDOW request, which also de-iconifies it,
// and by raising and mapping it where no window manager runs. Returns whether such a window
// was found; false too if the display cannot be opened.
bool activate_window(pid_t owner);
