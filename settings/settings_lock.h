// SPDX-License-Identifier: MIT
#pragma once

#include <filesystem>

// One clock for each settings file: two clocks sharing a file would save each other's stale
// settings over the other's. The lock is on the file's folder, so it ends with the process
// that holds it, however that ends; nothing is left behind.
class SettingsLock {
 public:
  explicit SettingsLock(const std::filesystem::path& folder);
  SettingsLock(const SettingsLock&) = delete;
  SettingsLock& operator=(const SettingsLock&) = delete;
  ~SettingsLock();

  // False only when another process holds the lock. A folder this user cannot write is not
  // locked: a clock that cannot save loses nobody's settings, and the folder may be where
  // another user's clock runs from.
  bool held() const { return _held; }

 private:
  int _fd = -1;
  bool _held = true;
};
