// SPDX-License-Identifier: MIT
#pragma once

#include <filesystem>

// For a start that finds a clock already running with the settings in `folder`: brings that
// clock's window to the front where the window manager can, and says so on standard error.
void hand_over_to_running_clock(const std::filesystem::path& folder);
