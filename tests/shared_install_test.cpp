// SPDX-License-Identifier: MIT
// The clock installed as a distribution installs it, into a prefix that only root may write,
// and run by an ordinary user: each user's settings live in their own configuration folder,
// and a file beside the program is every new user's starting point, never written.
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include "tests/support/child_process.h"
#include "tests/support/expected.h"
#include "tests/support/poll.h"
#include "tests/support/program_under_test.h"
#include "tests/support/silent_audio.h"
#include "tests/support/x_window.h"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

constexpr const char* kOffSettings =
    R"({"interval": "30", "start": "07:00", "end": "17:00", "enabled": false})";

class SharedInstallTest : public testing::Test {
 protected:
  void SetUp() override {
    if (geteuid() != 0) GTEST_SKIP() << "runs the clock as another user, which needs root";
    const passwd* entry = getpwnam("nobody");
    ASSERT_NE(entry, nullptr);
    user = entry->pw_uid;
    group = entry->pw_gid;
    // Every user may pass through the test's folder, as through /usr.
    fs::permissions(folder.path(), fs::perms(0755));
    ChildProcess install({"cmake", "--install", TOLVANE_BUILD_DIR, "--prefix", prefix.string()}, {},
                         folder.path());
    ASSERT_EQ(install.wait(60s), 0) << install.standard_output() << install.standard_error();
  }

  // A home folder of the user's own, new for each use, and one of the test's for what the
  // program prints.
  fs::path new_home(const std::string& name) {
    const fs::path home = folder.path() / name;
    for (const auto& made : {home, home / "run"}) {
      fs::create_directory(made);
      EXPECT_EQ(chown(made.c_str(), user, group), 0);
      fs::permissions(made, fs::perms(0700));
    }
    fs::create_directory(home.string() + "-output");
    return home;
  }

  // The installed program as the user runs it, with `home` and $XDG_CONFIG_HOME `xdg` (unset
  // when none).
  std::vector<std::string> as_user() const {
    return {"setpriv",
            "--reuid=" + std::to_string(user),
            "--regid=" + std::to_string(group),
            "--clear-groups",
            "--",
            program.string()};
  }
  // With $XDG_CONFIG_HOME `xdg` and $XDG_CONFIG_DIRS `dirs` (unset where none); by default,
  // folders that hold no administrator's settings, whatever this machine's /etc/xdg holds.
  ChildProcess::Environment environment(const fs::path& home,
                                        std::optional<std::string> xdg = {}) const {
    return environment(home, xdg, (folder.path() / "no-xdg").string());
  }
  ChildProcess::Environment environment(const fs::path& home, std::optional<std::string> xdg,
                                        std::optional<std::string> dirs) const {
    return silent_audio({{"HOME", home.string()},
                         {"XDG_CONFIG_HOME", xdg},
                         {"XDG_CONFIG_DIRS", dirs},
                         {"XDG_RUNTIME_DIR", (home / "run").string()}});
  }

  // The installed program, run by the user; its window up. With `etc_xdg`, the program sees
  // that folder as /etc/xdg, in a mount namespace of its own, and the machine's stays as it is.
  std::unique_ptr<ChildProcess> start(const fs::path& home, std::optional<std::string> xdg = {}) {
    return start(home, xdg, (folder.path() / "no-xdg").string());
  }
  std::unique_ptr<ChildProcess> start(const fs::path& home, std::optional<std::string> xdg,
                                      std::optional<std::string> dirs,
                                      std::optional<fs::path> etc_xdg = {}) {
    std::vector<std::string> command = as_user();
    if (etc_xdg) {
      command.insert(command.begin(),
                     {"unshare", "--mount", "--propagation", "private", "--", "sh", "-c",
                      "mount --bind \"$0\" /etc/xdg && exec \"$@\"", etc_xdg->string()});
    }
    auto started = std::make_unique<ChildProcess>(command, environment(home, xdg, dirs),
                                                  home.string() + "-output");
    window = x.wait_viewable("Tolvane", 10s);
    if (!window) ADD_FAILURE() << "no window: " << started->standard_error();
    return started;
  }

  std::optional<int> close(ChildProcess& clock) {
    x.send_delete_window(*window);
    return clock.wait(10s);
  }

  // An administrator's settings in `admin`, and a file beside the program.
  void lay_out_shared_settings() {
    std::ofstream(prefix / "bin" / "clock_settings.json") << R"({"interval": "20"})";
    fs::create_directories(admin / "tolvane");
    std::ofstream(admin / "tolvane" / "clock_settings.json") << kAdmins;
  }

  // Starts the clock for a new user with $XDG_CONFIG_DIRS `dirs` and /etc/xdg as `etc_xdg`,
  // and checks the look it starts with and what it saves on closing.
  void check_started_with(const fs::path& home, std::optional<std::string> dirs,
                          std::optional<fs::path> etc_xdg, std::uint32_t look,
                          const std::string& saved) {
    auto clock = start(home, std::nullopt, std::move(dirs), std::move(etc_xdg));
    ASSERT_TRUE(window);
    EXPECT_EQ(toggle_colour(x, *window, look), look);
    EXPECT_EQ(close(*clock), 0);
    EXPECT_EQ(read_file(home / ".config" / "tolvane" / "clock_settings.json"), saved);
    EXPECT_EQ(clock->standard_output(), "");
  }

  static constexpr const char* kAdmins = R"({"enabled": false})";

  TempFolder folder;
  const fs::path prefix = folder.path() / "usr";
  const fs::path program = prefix / "bin" / "tolvane";
  const fs::path admin = folder.path() / "etc-xdg";
  uid_t user = 0;
  gid_t group = 0;
  XWindowProbe x;
  std::optional<unsigned long> window;
};

TEST_F(SharedInstallTest, EachUsersSettingsAreKeptInTheirOwnConfigurationFolder) {
  const fs::path home = new_home("home");
  const fs::path settings = home / ".config" / "tolvane" / "clock_settings.json";
  auto clock = start(home);
  ASSERT_TRUE(window);
  ASSERT_EQ(toggle_colour(x, *window, kGreen1), kGreen1);
  click_toggle(x, *window);
  EXPECT_EQ(toggle_colour(x, *window, kGray40), kGray40);
  EXPECT_TRUE(poll_until([&] { return read_file(settings) == kOffSettings; }, 5s))
      << read_file(settings);
  struct stat status {};
  ASSERT_EQ(stat(settings.parent_path().c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 07777, 0700u);
  EXPECT_EQ(status.st_uid, user);
  {
    ChildProcess second(as_user(), environment(home), folder.path());
    EXPECT_EQ(second.wait(10s), 0);
    EXPECT_EQ(second.standard_error(), "tolvane: already running with the settings in " +
                                           settings.string() +
                                           "; its window is brought to the front\n");
  }
  retype_interval(x, *window, "45");
  EXPECT_EQ(close(*clock), 0);
  EXPECT_EQ(read_file(settings),
            R"({"interval": "45", "start": "07:00", "end": "17:00", "enabled": false})");

  clock = start(home);
  ASSERT_TRUE(window);
  EXPECT_EQ(toggle_colour(x, *window, kGray40), kGray40);
  EXPECT_EQ(close(*clock), 0);
  std::vector<std::string> beside;
  for (const auto& entry : fs::directory_iterator(program.parent_path())) {
    beside.push_back(entry.path().filename().string());
  }
  EXPECT_EQ(beside, std::vector<std::string>{"tolvane"});
}

TEST_F(SharedInstallTest, AFileBesideTheProgramIsEachNewUsersStartingPoint) {
  // An administrator's defaults, in a form of their own: the user's file gets the clock's.
  const std::string seed = "{ \"enabled\": false,\n  \"interval\": \"30\", \"note\": 1 }\n";
  const fs::path beside = prefix / "bin" / "clock_settings.json";
  const struct {
    const char* name;
    std::optional<std::string> xdg;
    uid_t seed_owner;
    const char* folder;  // of the user's settings, from their home
    bool taken;
  } cases[] = {
      {"unset", std::nullopt, 0, ".config/tolvane", true},
      {"empty", "", 0, ".config/tolvane", true},
      {"relative", "config", 0, ".config/tolvane", true},
      {"absolute", "ABSOLUTE", 0, "elsewhere/tolvane", true},
      // A file that neither root nor the user owns sets nobody's schedule.
      {"another user's", std::nullopt, 1, ".config/tolvane", false},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.name);
    std::ofstream(beside) << seed;
    ASSERT_EQ(chown(beside.c_str(), row.seed_owner, 0), 0);
    const fs::path home = new_home(row.name);
    const auto xdg = row.xdg == "ABSOLUTE" ? std::optional((home / "elsewhere").string()) : row.xdg;
    auto clock = start(home, xdg);
    ASSERT_TRUE(window);
    const auto look = row.taken ? kGray40 : kGreen1;
    EXPECT_EQ(toggle_colour(x, *window, look), look);
    EXPECT_EQ(close(*clock), 0);
    const std::string saved = read_file(home / row.folder / "clock_settings.json");
    EXPECT_EQ(saved,
              row.taken
                  ? std::string(kOffSettings)
                  : R"({"interval": "30", "start": "07:00", "end": "17:00", "enabled": true})");
    EXPECT_EQ(read_file(beside), seed);
    EXPECT_EQ(clock->standard_output(), row.taken ? ""
                                                  : "Could not load settings: " + beside.string() +
                                                        ": owned by another user\n");
  }
}

// An administrator's settings for every user, where a distribution ships them: the first found
// in the folders of $XDG_CONFIG_DIRS, ahead of a file beside the program.
TEST_F(SharedInstallTest, AnAdministratorsSettingsInTheXdgFoldersComeFirst) {
  lay_out_shared_settings();
  const std::string nothing_there = (folder.path() / "empty-xdg").string();
  const struct {
    const char* name;
    std::string dirs;
    std::uint32_t look;
    const char* saved;
  } cases[] = {
      {"the administrator's", nothing_there + ":" + admin.string(), kGray40, kOffSettings},
      {"none there, the file beside the program", nothing_there, kGreen1,
       R"({"interval": "20", "start": "07:00", "end": "17:00", "enabled": true})"},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.name);
    check_started_with(new_home(row.name), row.dirs, {}, row.look, row.saved);
  }
  EXPECT_EQ(read_file(admin / "tolvane" / "clock_settings.json"), kAdmins) << "never written";
}

// What a Debian session has: no $XDG_CONFIG_DIRS, and the administrator's settings in /etc/xdg.
// The program sees a folder of the test's as /etc/xdg, in a mount namespace of its own, so the
// machine's stays as it is. Inside a chroot, whose root is no mount of its own, no namespace can
// be made private, and a mount made there would reach the machine: the test then does not run.
TEST_F(SharedInstallTest, WithTheVariableUnsetTheAdministratorsSettingsAreInEtcXdg) {
  ChildProcess probe({"unshare", "--mount", "--propagation", "private", "true"}, {},
                     folder.path().string());
  if (probe.wait(10s) != 0) {
    GTEST_SKIP() << "no private mount namespace here: " << probe.standard_error();
  }
  lay_out_shared_settings();
  check_started_with(new_home("unset"), std::nullopt, admin, kGray40, kOffSettings);
  EXPECT_EQ(read_file(admin / "tolvane" / "clock_settings.json"), kAdmins) << "never written";
}

}  // namespace
