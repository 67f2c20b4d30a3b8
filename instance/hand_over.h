// SPDX-License-Identifier: MIT
#pragma once

#include <filesystem>

#include "instance/settings_lock.h"

// For a start that finds `lock` on the settings in `settings_file` held by another clock:
// brings the running clock's window to the front and says so on standard error; or, where
// that clock is still starting or is closing, waits a few seconds for it to show its window or
// to end. Returns whether this start now holds the lock and runs the clock.
bool take_lock_or_hand_over(SettingsLock& lock, const std::filesystem::path& settings_file);
