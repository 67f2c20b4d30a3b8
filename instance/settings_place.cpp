// SPDX-License-Identifier: MIT
#include "instance/settings_place.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

#include "settings/settings_file.h"

namespace fs = std::filesystem;

namespace {

// The prefixes that a distribution or an administrator installs into; a clock run from there,
// even by root, writes nothing there.
bool in_system_prefix(const fs::path& path) {
  auto part = path.begin();
  if (part == path.end() || *part != "/" || ++part == path.end()) return false;
  return *part == "usr" || *part == "opt";
}

ProgramFolder program_folder() {
  const fs::path path = fs::read_symlink("/proc/self/exe").parent_path();
  struct stat status {};
  ::stat(path.c_str(), &status);
  return {path, status.st_uid, status.st_mode,
          ::faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) == 0};
}

fs::path home_folder() {
  if (const char* home = std::getenv("HOME"); home && *home) return home;
  const passwd* entry = ::getpwuid(::geteuid());
  return entry && entry->pw_dir ? entry->pw_dir : "/";
}

// Each missing folder on the way is made for the user alone, as XDG asks; a failure shows at
// the first save, which reports it.
void make_folder(const fs::path& folder) {
  fs::path made;
  for (const auto& part : folder) {
    made /= part;
    ::mkdir(made.c_str(), 0700);
  }
}

}  // namespace

SettingsPlace choose_settings_place(const ProgramFolder& folder, uid_t user,
                                    const fs::path& config_home) {
  if (folder.owner == user && folder.writable && !in_system_prefix(folder.path)) {
    return {settings_file_in(folder.path), std::nullopt};
  }
  // A file that others may put beside the program would set this user's schedule.
  const bool others_may_write = (folder.mode & (S_IWGRP | S_IWOTH)) != 0;
  return {settings_file_in(config_home / "tolvane"),
          others_may_write ? std::nullopt : std::optional(settings_file_in(folder.path))};
}

fs::path config_home(const char* xdg, const fs::path& home) {
  if (xdg && fs::path(xdg).is_absolute()) return xdg;
  return home / ".config";
}

SettingsPlace settings_place() {
  const ProgramFolder folder = program_folder();
  const SettingsPlace place = choose_settings_place(
      folder, ::geteuid(), config_home(std::getenv("XDG_CONFIG_HOME"), home_folder()));
  if (place.file.parent_path() != folder.path) make_folder(place.file.parent_path());
  return place;
}
