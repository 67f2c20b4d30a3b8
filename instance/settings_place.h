// SPDX-License-Identifier: MIT
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>

// Where a user's settings live. A copy of the clock in a folder of the user's own, which no one
// else may write, keeps them beside the program. A copy that others share (a distribution's
// /usr/bin, something in /opt, a folder another user owns or may write) keeps each user's
// settings in their own configuration folder. Where they start from, until the user's own file
// exists: an administrator's file in the XDG configuration folders (/etc/xdg), or else one
// beside a shared program; neither is ever written. The place depends only on who owns the
// folders and who else may write them, never on whether they can be written at this moment.
struct SettingsPlace {
  std::filesystem::path file;
  std::optional<std::filesystem::path> defaults;
  // Why the settings may not be kept in `file`: its folder cannot be made, or someone else may
  // change what it holds. The clock then starts from `defaults` and saves nothing.
  std::optional<std::string> refused;

  bool operator==(const SettingsPlace&) const = default;
};

// What start-up finds of the folder that the program file lies in.
struct ProgramFolder {
  std::filesystem::path path;  // with no link left in it
  uid_t owner;
  // Whether someone other than its owner and root may write it or a folder above it.
  bool others_may_write;
};

// The choice for `user`, who runs the program from `folder` and whose configuration folder is
// `config_home`. Nothing is ever kept in /usr or /opt, whoever runs the clock.
SettingsPlace choose_settings_place(const ProgramFolder& folder, uid_t user,
                                    const std::filesystem::path& config_home);

// The configuration folder that XDG's Base Directory rules give for $XDG_CONFIG_HOME `xdg` and
// the home folder `home`: `xdg` where it is an absolute path, else `home`/.config.
std::filesystem::path config_home(const char* xdg, const std::filesystem::path& home);

// The administrator's settings for every user: the first tolvane/clock_settings.json that
// exists in the folders of $XDG_CONFIG_DIRS `dirs` (a list split by colons; /etc/xdg where it is
// unset or empty), of those that are absolute and that only `user` and root may write.
std::optional<std::filesystem::path> admin_defaults(const char* dirs, uid_t user);

// The place for the running program and the user who runs it. Makes the folder of the settings
// file, for the user alone, where they are not beside the program and it is missing; a folder
// that cannot be made, or that others may change, is refused and reported in one line.
SettingsPlace settings_place();
