// SPDX-License-Identifier: MIT
#include "clock/local_time.h"

#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>

namespace {

// Lands a tick safely inside the new second despite timer and scheduling jitter.
constexpr int kTickMarginMs = 5;
constexpr int kSecondMs = 1000;

// Where the C library reads the zone when TZ is unset.
constexpr const char* kSystemZone = "/etc/localtime";
// As many links as the kernel follows on the way to a file.
constexpr int kMaxLinks = 40;

// Where the C library finds the zone that TZ names: the text after an optional colon, as a
// path, or under TZDIR or the system's zone folder.
std::string zone_file(const std::string& tz) {
  const std::string name = tz.starts_with(':') ? tz.substr(1) : tz;
  if (name.starts_with('/')) return name;
  const char* folder = std::getenv("TZDIR");
  return std::string(folder && *folder ? folder : "/usr/share/zoneinfo") + "/" + name;
}

// The same zone file under another spelling of its name: "./" or "/." before it.
std::string respelled(const std::string& tz) {
  const std::size_t at = tz.starts_with(':') ? 1 : 0;
  const std::string name = tz.substr(at);
  const std::string prefix = name.starts_with('/') ? "/." : "./";
  const std::string other = name.starts_with(prefix) ? name.substr(prefix.size()) : prefix + name;
  return tz.substr(0, at) + other;
}

}  // namespace

FileVersion FileVersion::of(const std::string& path) {
  struct stat status {};
  if (stat(path.c_str(), &status) != 0) return {};
  return {status.st_dev, status.st_ino, status.st_mtim, status.st_size};
}

bool FileVersion::operator==(const FileVersion& other) const {
  return device == other.device && inode == other.inode &&
         modified.tv_sec == other.modified.tv_sec && modified.tv_nsec == other.modified.tv_nsec &&
         size == other.size;
}

LocalTime to_local_time(Instant instant) {
  const std::time_t seconds =
      std::chrono::system_clock::to_time_t(std::chrono::floor<std::chrono::seconds>(instant));
  std::tm tm{};
  localtime_r(&seconds, &tm);
  return {tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec};
}

ZoneWatcher::ZoneWatcher() : _events(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {}

ZoneWatcher::~ZoneWatcher() {
  if (_events >= 0) close(_events);
}

bool ZoneWatcher::_drain_events() {
  if (_events < 0 || _blind) return true;
  alignas(inotify_event) char buffer[4096];
  // One read a tick: in a busy folder, what is left waits for the next tick.
  const ssize_t length = read(_events, buffer, sizeof buffer);
  bool any = false;
  for (ssize_t at = 0; at < length;) {
    const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
    at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
    // A watch given up, as the next one replaces it, changes nothing; nor do other files.
    if (event->mask == IN_IGNORED) continue;
    const std::string name = event->len ? event->name : "";
    any = any || name.empty() ||
          std::find(_watched_names.begin(), _watched_names.end(),
                    std::make_pair(event->wd, name)) != _watched_names.end();
  }
  return any;
}

// Every name whose change can change what `file` reads: the file's own, that of each link on
// the way to the zone's data, and that of the data itself, each watched in its folder.
void ZoneWatcher::_watch_folders_of(const std::string& file) {
  if (_events < 0) return;
  namespace fs = std::filesystem;
  std::vector<fs::path> names;
  fs::path path = file;
  for (int link = 0; link < kMaxLinks; ++link) {
    names.push_back(path);
    std::error_code error;
    if (!fs::is_symlink(path, error)) break;
    const fs::path target = fs::read_symlink(path, error);
    if (error) break;
    path = target.is_absolute() ? target : path.parent_path() / target;
  }
  std::error_code error;
  const fs::path data = fs::canonical(file, error);
  if (!error) names.push_back(data);
  constexpr uint32_t kChanges = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO |
                                IN_CLOSE_WRITE | IN_MODIFY | IN_ATTRIB | IN_DELETE_SELF |
                                IN_MOVE_SELF | IN_ONLYDIR;
  // A folder watched already keeps its watch.
  std::vector<std::pair<int, std::string>> watched;
  _blind = false;
  for (const fs::path& name : names) {
    const fs::path folder = name.has_parent_path() ? name.parent_path() : ".";
    const int watch = inotify_add_watch(_events, folder.c_str(), kChanges);
    if (watch >= 0) {
      watched.emplace_back(watch, name.filename().string());
    } else {
      // A folder that is gone, or cannot be watched, is looked at on every tick instead.
      _blind = true;
    }
  }
  for (const auto& [watch, name] : _watched_names) {
    if (std::find_if(watched.begin(), watched.end(),
                     [watch](const auto& kept) { return kept.first == watch; }) == watched.end()) {
      inotify_rm_watch(_events, watch);
    }
  }
  _watched_names = std::move(watched);
}

// The C library reads the zone once and keeps it. Without TZ, tzset() looks at
// /etc/localtime again and reads it anew if it has changed. With TZ set, tzset() compares only
// TZ's text, so a change of the file behind an unchanged TZ goes unseen: when that file has
// changed, TZ is set to another spelling of the same name, which makes the library read the
// file again. The clock is the only part of the program that reads TZ, and replacing the value
// of a variable that exists leaves what other threads may be reading whole.
void ZoneWatcher::follow() {
  const bool changed = _drain_events();
  const char* tz = std::getenv("TZ");
  const bool same_tz = _started && (tz ? _watched_tz == tz : !_watched_tz);
  if (same_tz && !changed) return;
  const std::string file = tz ? zone_file(tz) : kSystemZone;
  if (!same_tz) {
    // TZ itself has changed, which tzset() sees on its own.
    _started = true;
    _watched_tz = tz ? std::optional<std::string>(tz) : std::nullopt;
    _watch_folders_of(file);
    _watched = FileVersion::of(file);
    tzset();
    return;
  }
  // A link re-pointed leads the watch elsewhere.
  _watch_folders_of(file);
  const FileVersion now = FileVersion::of(file);
  if (now == _watched) return;
  _watched = now;
  if (tz) {
    _watched_tz = respelled(tz);
    setenv("TZ", _watched_tz->c_str(), 1);
  }
  tzset();
}

int tick_delay_ms(Instant instant) {
  const auto since_second = instant - std::chrono::floor<std::chrono::seconds>(instant);
  const auto into_second_ms =
      std::chrono::duration_cast<std::chrono::milliseconds>(since_second).count();
  return kSecondMs - static_cast<int>(into_second_ms) + kTickMarginMs;
}
