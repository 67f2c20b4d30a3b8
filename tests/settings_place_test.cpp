// SPDX-License-Identifier: MIT
#include "instance/settings_place.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

namespace {

constexpr uid_t kRoot = 0;
constexpr uid_t kUser = 1000;
constexpr uid_t kOther = 1001;
const std::filesystem::path kConfig = "/home/user/.config";

struct PlaceCase {
  const char* folder;
  uid_t owner;
  mode_t mode;
  bool writable;
  uid_t user;
  const char* file;
  const char* defaults;  // null for none
};

TEST(SettingsPlace, BesideTheProgramOnlyInAFolderOfTheUsersOwn) {
  const PlaceCase cases[] = {
      // A user's own copy: the project's build, ~/.local/bin, root's own build.
      {"/home/user/tolvane/build/app", kUser, 0755, true, kUser,
       "/home/user/tolvane/build/app/clock_settings.json", nullptr},
      {"/home/user/.local/bin", kUser, 0700, true, kUser,
       "/home/user/.local/bin/clock_settings.json", nullptr},
      {"/root/tolvane/build/app", kRoot, 0755, true, kRoot,
       "/root/tolvane/build/app/clock_settings.json", nullptr},
      // A distribution's or an administrator's: the user's own folder, the file beside the
      // program as the starting point; root's clock writes nothing there either.
      {"/usr/bin", kRoot, 0755, false, kUser, "/home/user/.config/tolvane/clock_settings.json",
       "/usr/bin/clock_settings.json"},
      {"/usr/bin", kRoot, 0755, true, kRoot, "/home/user/.config/tolvane/clock_settings.json",
       "/usr/bin/clock_settings.json"},
      {"/usr/local/bin", kRoot, 0755, true, kRoot, "/home/user/.config/tolvane/clock_settings.json",
       "/usr/local/bin/clock_settings.json"},
      {"/opt/tolvane/bin", kUser, 0755, true, kUser,
       "/home/user/.config/tolvane/clock_settings.json", "/opt/tolvane/bin/clock_settings.json"},
      // Another user's folder, and one the user owns but may not write.
      {"/home/other/bin", kOther, 0755, false, kUser,
       "/home/user/.config/tolvane/clock_settings.json", "/home/other/bin/clock_settings.json"},
      {"/home/user/bin", kUser, 0555, false, kUser,
       "/home/user/.config/tolvane/clock_settings.json", "/home/user/bin/clock_settings.json"},
      // A folder that others may write: nothing planted there is taken.
      {"/tmp", kRoot, 01777, true, kUser, "/home/user/.config/tolvane/clock_settings.json",
       nullptr},
      {"/srv/shared", kOther, 0775, true, kUser, "/home/user/.config/tolvane/clock_settings.json",
       nullptr},
      // Names that only begin like a system prefix.
      {"/usrlocal/bin", kUser, 0755, true, kUser, "/usrlocal/bin/clock_settings.json", nullptr},
      {"/home/user/opt", kUser, 0755, true, kUser, "/home/user/opt/clock_settings.json", nullptr},
  };
  for (const auto& row : cases) {
    const ProgramFolder folder{row.folder, row.owner, static_cast<mode_t>(S_IFDIR | row.mode),
                               row.writable};
    const SettingsPlace expected{
        row.file, row.defaults ? std::optional<std::filesystem::path>(row.defaults) : std::nullopt};
    EXPECT_EQ(choose_settings_place(folder, row.user, kConfig), expected)
        << row.folder << " of " << row.owner << " run by " << row.user;
  }
}

TEST(SettingsPlace, TheConfigurationFolderFollowsXdgsRules) {
  const struct {
    const char* xdg;
    const char* expected;
  } cases[] = {
      {nullptr, "/home/user/.config"},
      {"", "/home/user/.config"},
      {"relative/config", "/home/user/.config"},
      {"/srv/config/user", "/srv/config/user"},
  };
  for (const auto& row : cases) {
    EXPECT_EQ(config_home(row.xdg, "/home/user"), row.expected) << (row.xdg ? row.xdg : "unset");
  }
}

}  // namespace
