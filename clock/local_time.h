// SPDX-License-Identifier: MIT
#pragma once

#include <sys/types.h>
#include <time.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

// The clock asks for the current instant through a source, so that tests can stand at any
// moment; the program's own source is the system clock.
using Instant = std::chrono::system_clock::time_point;
using TimeSource = std::function<Instant()>;

// One reading of the local wall clock, cut to the whole second.
struct LocalTime {
  int year;
  int month;  // 1 to 12
  int day;    // 1 to 31
  int hour;   // 0 to 23
  int minute;
  int second;

  bool operator==(const LocalTime&) const = default;
};

// Breaks `instant` down in the process's local time zone (TZ), daylight saving included.
LocalTime to_local_time(Instant instant);

// What identifies a version of a file: a replaced or re-linked file differs in one of these.
struct FileVersion {
  dev_t device = 0;
  ino_t inode = 0;
  timespec modified{};
  off_t size = -1;

  static FileVersion of(const std::string& path);
  bool operator==(const FileVersion& other) const;
};

// Takes up a change of the local time zone made while the program runs: /etc/localtime
// replaced or linked to another zone, or, where TZ names a zone file, that file re-pointed or
// replaced; a zone file replaced or rewritten where it lies counts as well. The folders on the
// way to the zone file are watched, so that while nothing changes a tick costs one read of the
// watch's empty queue. The C library's zone is one per process, so one watcher follows it at a
// time.
class ZoneWatcher {
 public:
  ZoneWatcher();
  ZoneWatcher(const ZoneWatcher&) = delete;
  ZoneWatcher& operator=(const ZoneWatcher&) = delete;
  ~ZoneWatcher();

  // Called once per tick, before the reading.
  void follow();

 private:
  // Whether anything happened to the watched names since the last call; always true where a
  // watch could not be made, so that every tick looks.
  bool _drain_events();
  void _watch_folders_of(const std::string& file);

  int _events = -1;
  // Each name that matters, by the watch on its folder.
  std::vector<std::pair<int, std::string>> _watched_names;
  bool _blind = false;
  bool _started = false;
  std::optional<std::string> _watched_tz;
  FileVersion _watched;
};

// How far the next tick lies from `instant`: just past the next whole second, so that each
// tick reads a new second and none is skipped, however long a tick takes within its second.
int tick_delay_ms(Instant instant);
