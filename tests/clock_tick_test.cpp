// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <random>
#include <set>
#include <sstream>
#include <vector>

#include "clock/analogue_clock.h"
#include "tests/support/temp_folder.h"
#include "tests/support/time_zone.h"
#include "tk/main_window.h"
#include "tk/one_shot_timer.h"

namespace {

using namespace std::chrono_literals;

TEST(TickDelay, AimsJustPastTheNextWholeSecond) {
  // local_instant takes wall-clock fields, so the zone is pinned before the first conversion.
  ScopedTimeZone utc("UTC");
  struct Row {
    int millisecond;
    int delay_ms;
  };
  // Each expected delay is what is left of the second plus 5 ms: at .990 that is 10 + 5 = 15. At
  // .000 it is a full 1000 + 5, because the second that has just begun is the one being read.
  for (const Row& row : {Row{990, 15}, Row{3, 1002}, Row{0, 1005}, Row{500, 505}, Row{999, 6}}) {
    EXPECT_EQ(tick_delay_ms(local_instant(2026, 6, 1, 7, 29, 59, row.millisecond)), row.delay_ms)
        << "at ." << row.millisecond;
  }
}

TEST(TickDelay, TicksThatTakeTimeStillReadEverySecondOnce) {
  ScopedTimeZone utc("UTC");
  // The fixed seed repeats the same work times on each run, so a failure can be reproduced.
  std::mt19937 random(7);
  std::uniform_int_distribution<int> work_ms(0, 40);
  Instant at = local_instant(2026, 6, 1, 7, 29, 59, 990);
  std::vector<int> seconds;
  while (seconds.size() < 600) {
    seconds.push_back(to_local_time(at).second);
    // The timer is armed after the tick's work, and the loop may dispatch it a little late.
    const int work = work_ms(random);
    // The delay is worked out from the reading at the tick's start, so work and lateness come on
    // top of it. From .990, a 15 ms delay with 40 ms of work and 10 ms of lateness lands at .055;
    // the next delay is then 950, aimed at .005 again, so the lag does not build up from tick to
    // tick.
    at += std::chrono::milliseconds(work + tick_delay_ms(at) + work_ms(random) / 4);
  }
  // A repeated second gives a difference of 0 and a skipped one a difference of 2; the remainder
  // lets 59 be followed by 0.
  for (std::size_t i = 1; i < seconds.size(); ++i) {
    ASSERT_EQ(seconds[i], (seconds[i - 1] + 1) % 60) << "tick " << i;
  }
}

TEST(TickDelay, RealTicksInTheEventLoopReadConsecutiveSeconds) {
  tk::MainWindow root;
  std::vector<Instant> readings;
  // The clock takes its time from this function, so the test sees the very instants that the ticks
  // used.
  AnalogueClock clock(root, nullptr, nullptr, [&readings] {
    readings.push_back(std::chrono::system_clock::now());
    return readings.back();
  });
  tk::OneShotTimer stop(root, [&root] { root.call({"destroy", "."}); });
  // Any stretch of 4.2 s crosses at least four whole seconds, wherever within a second it begins.
  stop.arm(4200);
  root.run();

  ASSERT_GE(readings.size(), 4u);
  for (std::size_t i = 1; i < readings.size(); ++i) {
    // Whole seconds are compared, not the raw gap: a first reading at .900 and the next at .005
    // are 105 ms apart, yet still consecutive.
    const auto second = std::chrono::floor<std::chrono::seconds>(readings[i]);
    EXPECT_EQ(second - std::chrono::floor<std::chrono::seconds>(readings[i - 1]),
              std::chrono::seconds(1))
        << "tick " << i;
    EXPECT_LT(readings[i] - second, std::chrono::milliseconds(250)) << "tick " << i;
  }
}

// The real clock in the real event loop on the system clock, with every reading it made; with
// a settings folder, the real settings panel too.
class TickingClock {
 public:
  explicit TickingClock(std::optional<std::filesystem::path> settings_folder = std::nullopt)
      : settings(settings_folder
                     ? std::make_unique<SettingsPanel>(root, settings_file_in(*settings_folder))
                     : nullptr),
        clock(root, nullptr, settings.get(), [this] {
          readings.push_back(std::chrono::system_clock::now());
          return readings.back();
        }) {}

  // Runs the event loop for `length`, with `action` run once `at` into it.
  void run_for(std::chrono::milliseconds length, std::chrono::milliseconds at,
               std::function<void()> action) {
    tk::OneShotTimer act(root, std::move(action));
    tk::OneShotTimer stop(root, [this] {
      // The angle is read before the window is destroyed, since the canvas and its items go with
      // it.
      final_minute_angle = minute_hand_angle();
      // Destroying the main window ends the loop, so one object can be run once.
      root.call({"destroy", "."});
    });
    act.arm(static_cast<int>(at.count()));
    stop.arm(static_cast<int>(length.count()));
    root.run();
  }

  // The minute hand's angle as drawn, in degrees clockwise from 12 o'clock.
  double minute_hand_angle() {
    // Tk lists matching items from the lowest in the stacking order up, so this relies on the hour
    // hand lying below the minute hand.
    std::istringstream hands(root.call({clock.canvas, "find", "withtag", "hand"}));
    std::string hour, minute;
    hands >> hour >> minute;
    std::istringstream coords(root.call({clock.canvas, "coords", minute}));
    double x0, y0, x1, y1;
    coords >> x0 >> y0 >> x1 >> y1;
    // Canvas y grows downwards, hence y0 - y1, and x comes first so that 0 is straight up and
    // angles grow clockwise. A hand pointing right gives 90; one pointing left gives -90, returned
    // as 270.
    const double degrees = std::atan2(x1 - x0, y0 - y1) * 180 / M_PI;
    return degrees < 0 ? degrees + 360 : degrees;
  }

  // Members are initialised in this order and destroyed in reverse. The clock comes last because
  // it is handed the window, the panel's raw pointer and a callback that writes to the readings.
  tk::MainWindow root;
  std::unique_ptr<SettingsPanel> settings;
  std::vector<Instant> readings;
  // Starts at a value that minute_hand_angle cannot return, so a loop that ended without the stop
  // timer shows up.
  double final_minute_angle = -1;  // as the loop ended
  AnalogueClock clock;
};

TEST(ZoneChange, TheHandsFollowTheZoneFileThatTzNamesWhenItIsRepointed) {
  namespace fs = std::filesystem;
  const TempFolder folder;
  const fs::path zone = folder.path() / "localtime";
  fs::create_symlink("/usr/share/zoneinfo/UTC", zone);
  const ScopedTimeZone tz(zone.string());
  TickingClock ticking;
  ticking.run_for(3500ms, 1200ms, [&folder, &zone] {
    // Re-pointed as a desktop does it: a new link renamed over the old one.
    fs::create_symlink("/usr/share/zoneinfo/Asia/Kolkata", folder.path() / "new");
    // The rename replaces the link in one step, so no tick finds the path missing.
    fs::rename(folder.path() / "new", zone);
  });

  ASSERT_GE(ticking.readings.size(), 3u);
  // The expected time is converted under a zone set just for this block, independently of the link
  // that the clock followed.
  const LocalTime shown = [&] {
    const ScopedTimeZone kolkata("Asia/Kolkata");
    return to_local_time(ticking.readings.back());
  }();
  // The hand moves 6 degrees a minute and 0.1 a second: 30 min 20 s is 182 degrees. Kolkata is 5 h
  // 30 min ahead of UTC, so a hand still on UTC would be half a turn off.
  EXPECT_NEAR(ticking.final_minute_angle, shown.minute * 6 + shown.second * 0.1, 0.01)
      << "the last tick, more than two seconds after the zone changed, shows Kolkata's time";
}

TEST(ZoneChange, EachWayOfChangingTheZoneFileIsTakenUpByTheNextTick) {
  namespace fs = std::filesystem;
  const Instant at = std::chrono::system_clock::from_time_t(1780000000);
  const auto reading_in = [at](const char* zone) {
    const ScopedTimeZone tz(zone);
    return to_local_time(at);
  };
  const LocalTime utc = reading_in("UTC");
  const LocalTime kolkata = reading_in("Asia/Kolkata");
  const fs::path utc_data = "/usr/share/zoneinfo/UTC";
  const fs::path kolkata_data = "/usr/share/zoneinfo/Asia/Kolkata";
  struct Row {
    const char* change;
    // Makes the change; a change in two steps lets the clock tick between them.
    std::function<void(const fs::path& folder, ZoneWatcher& zone)> make;
  };
  const Row rows[] = {
      {"the named link re-pointed",
       [&](const fs::path& folder, ZoneWatcher&) {
         fs::create_symlink(kolkata_data, folder / "new");
         fs::rename(folder / "new", folder / "localtime");
       }},
      {"a link on the way re-pointed",
       [&](const fs::path& folder, ZoneWatcher&) {
         // The link that TZ names is itself unchanged here; the change shows only further along
         // the chain.
         fs::create_symlink(kolkata_data, folder / "links" / "new");
         fs::rename(folder / "links" / "new", folder / "links" / "zone");
       }},
      {"the zone's data replaced, as a package upgrade does",
       [&](const fs::path& folder, ZoneWatcher&) {
         fs::copy_file(kolkata_data, folder / "data" / "new");
         fs::rename(folder / "data" / "new", folder / "data" / "zone");
       }},
      {"the zone's data rewritten where it lies",
       [&](const fs::path& folder, ZoneWatcher&) {
         // Overwriting keeps the same file and links, whereas the renames above put a different
         // file or link in place.
         fs::copy_file(kolkata_data, folder / "data" / "zone",
                       fs::copy_options::overwrite_existing);
       }},
      {"the zone's folder taken away, and put back with other data",
       [&](const fs::path& folder, ZoneWatcher& zone) {
         fs::remove_all(folder / "data");
         // A tick while the data is missing: the watcher has to get through that state and still
         // notice the file's return.
         zone.follow();
         fs::create_directory(folder / "data");
         fs::copy_file(kolkata_data, folder / "data" / "zone");
       }},
  };
  for (const Row& row : rows) {
    // localtime -> links/zone -> ../data/zone, which holds UTC's data.
    const TempFolder folder;
    fs::create_directory(folder.path() / "links");
    fs::create_directory(folder.path() / "data");
    fs::copy_file(utc_data, folder.path() / "data" / "zone");
    // Written long ago: the C library knows a file by its modification's whole second.
    fs::last_write_time(folder.path() / "data" / "zone",
                        fs::last_write_time(folder.path() / "data" / "zone") - 1h);
    // A relative link is resolved from the folder that holds it, so this one leads out of links
    // and into data.
    fs::create_symlink("../data/zone", folder.path() / "links" / "zone");
    fs::create_symlink("links/zone", folder.path() / "localtime");
    const ScopedTimeZone tz((folder.path() / "localtime").string());
    ZoneWatcher zone;
    zone.follow();
    ASSERT_EQ(to_local_time(at), utc) << row.change;
    // A second call with nothing changed, so the change is made against a watcher that has already
    // settled.
    zone.follow();
    row.make(folder.path(), zone);
    // A single call must be enough, as the clock has one tick in which to take up the change.
    zone.follow();
    EXPECT_EQ(to_local_time(at), kolkata) << row.change;
  }
}

TEST(TickErrors, ATickThatThrowsIsFollowedByTheNextOne) {
  const ScopedTimeZone utc("UTC");
  const TempFolder folder;
  TickingClock ticking(folder.path());
  // The panel's reading of the status line, which every tick makes while chimes are on, fails
  // once, in the first tick the event loop runs.
  bool failed = false;
  const tk::Command fail_once = ticking.root.define("tolvane_fail_once", [&failed] {
    // std::exchange returns the old value while setting the flag, so the first read throws and
    // later ones pass.
    if (!std::exchange(failed, true)) throw std::runtime_error("the line could not be read");
  });
  // An error raised in a Tcl read trace makes the read of the variable itself fail, which puts the
  // failure inside the panel's own code.
  ticking.root.call({"trace", "add", "variable", ticking.settings->status_var.name(), "read",
                     "tolvane_fail_once"});
  testing::internal::CaptureStderr();
  ticking.run_for(3200ms, 0ms, [] {});
  const std::string printed = testing::internal::GetCapturedStderr();

  EXPECT_TRUE(failed);
  EXPECT_NE(printed.find("tolvane: "), std::string::npos) << printed;
  EXPECT_NE(printed.find("the line could not be read"), std::string::npos) << printed;
  EXPECT_GE(ticking.readings.size(), 4u) << "ticking went on after the failure";
}

}  // namespace
