// SPDX-License-Identifier: MIT
#include "instance/settings_place.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "messages/standard_streams.h"
#include "settings/file_trust.h"
#include "settings/settings_file.h"

namespace fs = std::filesystem;

namespace {

// The prefixes that a distribution or an administrator installs into; a clock run from there,
// even by root, writes nothing there.
bool in_system_prefix(const fs::path& path) {
  // Whole path parts are compared, not leading text: /usr/local/bin yields "/", "usr", "local",
  // "bin" and matches on the second part, while /usrlocal does not. A relative path, or "/" alone,
  // is in no prefix.
  auto part = path.begin();
  if (part == path.end() || *part != "/" || ++part == path.end()) return false;
  return *part == "usr" || *part == "opt";
}

ProgramFolder program_folder() {
  const fs::path path = fs::read_symlink("/proc/self/exe").parent_path();
  struct stat status {};
  ::stat(path.c_str(), &status);
  return {path, status.st_uid, writable_by_others(path, status.st_uid).has_value()};
}

fs::path home_folder() {
  // An empty HOME counts as unset, and the account's entry for the effective user decides then;
  // "/" is the last resort, so the result is never empty.
  if (const char* home = std::getenv("HOME"); home && *home) return home;
  const passwd* entry = ::getpwuid(::geteuid());
  return entry && entry->pw_dir ? entry->pw_dir : "/";
}

// Makes each missing folder on the way for the user alone, as XDG asks; why it cannot, if so.
std::optional<std::string> make_folder(const fs::path& folder) {
  fs::path made;
  for (const auto& part : folder) {
    made /= part;
    if (::mkdir(made.c_str(), 0700) != 0 && errno != EEXIST) {
      return made.string() + ": cannot make the folder: " + std::strerror(errno);
    }
  }
  return std::nullopt;
}

// Why the settings may not be kept in `folder`, which is made where missing: judged before it is
// made, so that no folder is made through another user's link, and again after, since another
// user may have made a missing one first.
std::optional<std::string> refusal(const fs::path& folder, uid_t user) {
  const auto open = [&]() -> std::optional<std::string> {
    const auto named = writable_by_others(folder, user);
    if (!named) return std::nullopt;
    return folder.string() + ": someone else may change what " + named->string() + " holds";
  };
  if (auto why = open()) return why;
  if (auto why = make_folder(folder)) return why;
  return open();
}

}  // namespace

SettingsPlace choose_settings_place(const ProgramFolder& folder, uid_t user,
                                    const fs::path& config_home) {
  if (folder.owner == user && !folder.others_may_write && !in_system_prefix(folder.path)) {
    return {settings_file_in(folder.path), std::nullopt, std::nullopt};
  }
  // A file that others may put beside the program would set this user's schedule.
  return {settings_file_in(config_home / "tolvane"),
          folder.others_may_write ? std::nullopt : std::optional(settings_file_in(folder.path)),
          std::nullopt};
}

fs::path config_home(const char* xdg, const fs::path& home) {
  if (xdg && fs::path(xdg).is_absolute()) return xdg;
  return home / ".config";
}

std::optional<fs::path> admin_defaults(const char* dirs, uid_t user) {
  const std::string list = dirs && *dirs ? dirs : "/etc/xdg";
  // The bound is <= so that the text after the last colon gets its turn, and min turns npos into
  // the list's end. For "/a:/b" the parts start at 0 and 3, and from = 6 ends the loop. An empty
  // part is not absolute and is skipped.
  for (std::size_t from = 0, colon; from <= list.size(); from = colon + 1) {
    colon = std::min(list.find(':', from), list.size());
    const fs::path dir = list.substr(from, colon - from);
    if (!dir.is_absolute()) continue;
    const fs::path folder = dir / "tolvane";
    std::error_code error;
    // With an error code, exists answers false instead of throwing, so a folder that cannot be
    // looked into is passed over. One that others may write is passed over too, and the search
    // goes on to the next.
    if (fs::exists(settings_file_in(folder), error) && !writable_by_others(folder, user)) {
      return settings_file_in(folder);
    }
  }
  return std::nullopt;
}

SettingsPlace settings_place() {
  const ProgramFolder folder = program_folder();
  const uid_t user = ::geteuid();
  SettingsPlace place = choose_settings_place(
      folder, user, config_home(std::getenv("XDG_CONFIG_HOME"), home_folder()));
  if (const auto admin = admin_defaults(std::getenv("XDG_CONFIG_DIRS"), user)) {
    place.defaults = admin;
  }
  const fs::path settings_folder = place.file.parent_path();
  if (settings_folder == folder.path) return place;
  place.refused = refusal(settings_folder, user);
  if (place.refused) {
    print_line(STDOUT_FILENO, "Could not load settings: " + *place.refused +
                                  "; nothing is read from it or saved there");
  }
  return place;
}
