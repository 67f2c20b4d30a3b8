// SPDX-License-Identifier: MIT
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <optional>

// Where a user's settings live. A copy of the clock in a folder of the user's own keeps them
// beside the program. A copy that others share (a distribution's /usr/bin, something in /opt, a
// folder another user owns) keeps each user's settings in their own configuration folder, and
// takes a file beside the program, which it never writes, as their first settings.
struct SettingsPlace {
  std::filesystem::path file;
  std::optional<std::filesystem::path> defaults;

  bool operator==(const SettingsPlace&) const = default;
};

// What start-up finds of the folder that the program file lies in.
struct ProgramFolder {
  std::filesystem::path path;  // with no link left in it
  uid_t owner;
  mode_t mode;
  bool writable;  // by the user who runs the clock
};

// The choice for `user`, who runs the program from `folder` and whose configuration folder is
// `config_home`. Nothing is ever kept in /usr or /opt, whoever runs the clock.
SettingsPlace choose_settings_place(const ProgramFolder& folder, uid_t user,
                                    const std::filesystem::path& config_home);

// The configuration folder that XDG's Base Directory rules give for $XDG_CONFIG_HOME `xdg` and
// the home folder `home`: `xdg` where it is an absolute path, else `home`/.config.
std::filesystem::path config_home(const char* xdg, const std::filesystem::path& home);

// The place for the running program and the user who runs it. Makes the folder of the settings
// file, for the user alone, where they are not beside the program and it is missing.
SettingsPlace settings_place();
