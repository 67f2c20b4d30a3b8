// SPDX-License-Identifier: MIT
#include "settings/settings_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

SettingsLock::SettingsLock(const std::filesystem::path& folder) {
  if (::access(folder.c_str(), W_OK) != 0) return;
  _fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  // A file system without locks runs the clock unguarded, as before.
  if (_fd >= 0 && ::flock(_fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) _held = false;
}

SettingsLock::~SettingsLock() {
  if (_fd >= 0) ::close(_fd);
}
