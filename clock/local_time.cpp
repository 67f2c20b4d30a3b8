// SPDX-License-Identifier: MIT
#include "clock/local_time.h"

#include <sys/stat.h>

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

namespace {

// Lands a tick safely inside the new second despite timer and scheduling jitter.
constexpr int kTickMarginMs = 5;
constexpr int kSecondMs = 1000;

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

// The C library reads the zone once and keeps it. Without TZ, tzset() looks at
// /etc/localtime again and reads it anew if it has changed. With TZ set, tzset() compares only
// TZ's text, so a change of the file behind an unchanged TZ goes unseen: that file is watched
// here, and when it changes, TZ is set to another spelling of the same name, which makes the
// library read the file again. The clock is the only part of the program that reads TZ, and
// replacing the value of a variable that exists leaves what other threads may be reading
// whole.
void ZoneWatcher::follow() {
  const char* tz = std::getenv("TZ");
  if (!tz) {
    _watched_tz.reset();
    tzset();
    return;
  }
  const FileVersion now = FileVersion::of(zone_file(tz));
  if (_watched_tz != tz) {
    // TZ itself has changed, which tzset() sees on its own.
    _watched_tz = tz;
    tzset();
  } else if (!(now == _watched)) {
    _watched_tz = respelled(tz);
    setenv("TZ", _watched_tz->c_str(), 1);
    tzset();
  }
  _watched = now;
}

int tick_delay_ms(Instant instant) {
  const auto since_second = instant - std::chrono::floor<std::chrono::seconds>(instant);
  const auto into_second_ms =
      std::chrono::duration_cast<std::chrono::milliseconds>(since_second).count();
  return kSecondMs - static_cast<int>(into_second_ms) + kTickMarginMs;
}
