// SPDX-License-Identifier: MIT
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>

// One clock for each user and settings file: two clocks sharing a file would save each other's
// stale settings over the other's. The lock is named for the file that the settings path leads
// to, through any links, and kept where only the user can reach it: a file in their runtime
// folder, or where they have none, in a folder of their own in $TMPDIR or /tmp, as tmux keeps
// its sockets; never beside the settings file, which may be removed with its folder. It ends with
// the process that holds it, however that ends. The holder writes its process id into it, and takes
// the id out once it closes, so that a later start knows whose window to raise, and when to wait
// instead.
class SettingsLock {
 public:
  explicit SettingsLock(const std::filesystem::path& settings_file);
  SettingsLock(const SettingsLock&) = delete;
  SettingsLock& operator=(const SettingsLock&) = delete;
  ~SettingsLock();

  // False only while another process holds the lock. Where no lock file of the user's own can
  // be had, or the file system has no locks, the clock runs unguarded, and says why in one
  // line on standard output.
  bool held() const { return _held; }
  // Tries once more to take the lock that another process held; whether it is held now.
  bool try_take();
  // The process that holds the lock, while it runs and is not closing.
  std::optional<pid_t> holder() const;
  // For the holder, as it starts to close: no later start will take it for a running clock.
  void mark_closing();

 private:
  void _say_unguarded(const std::string& why);

  std::filesystem::path _path;
  int _fd = -1;
  bool _held = true;
};
