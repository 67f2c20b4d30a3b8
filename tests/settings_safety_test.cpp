// SPDX-License-Identifier: MIT
// What a flaky disk, a read-only remount, another user or a launcher can do to the settings and
// the lock, through the real program. The test runs as root, and "nobody" stands for another
// user; what needs root is skipped without it.
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "tests/support/child_process.h"
#include "tests/support/expected.h"
#include "tests/support/poll.h"
#include "tests/support/program_under_test.h"
#include "tests/support/silent_audio.h"
#include "tests/support/temp_folder.h"
#include "tests/support/x_window.h"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

constexpr const char* kTheUsers =
    R"({"interval": "45", "start": "08:00", "end": "18:00", "enabled": false})";

// The real program run from folders of the test's own: its runtime folder, its configuration
// folder and its temporary folder, with no administrator's settings.
class SafetyTest : public testing::Test {
 protected:
  void SetUp() override {
    fs::permissions(top.path(), fs::perms(0755));
    fs::create_directory(runtime);
    fs::permissions(runtime, fs::perms(0700));
  }

  // A folder of the test's, of `mode`, holding the program and `settings` if given.
  fs::path program_folder(const std::string& name, fs::perms mode = fs::perms(0700),
                          const char* settings = nullptr) {
    const fs::path folder = top.path() / name;
    fs::create_directories(folder);
    install_program(folder, settings);
    fs::permissions(folder, mode);
    return folder;
  }
  ChildProcess::Environment environment(ChildProcess::Environment more = {}) const {
    ChildProcess::Environment all{{"XDG_RUNTIME_DIR", runtime.string()},
                                  {"XDG_CONFIG_HOME", config.string()},
                                  {"XDG_CONFIG_DIRS", (top.path() / "no-defaults").string()},
                                  {"TMPDIR", top.path().string()}};
    for (auto& [name, value] : more) all[name] = value;
    return silent_audio(all);
  }
  // Starts `command`, waits for its window and closes it; what it printed.
  struct Run {
    std::optional<int> status;
    std::string output;
    std::string error;
  };
  Run run(const std::vector<std::string>& command, const ChildProcess::Environment& env,
          const std::function<void(unsigned long)>& meanwhile = nullptr) {
    const TempFolder output;
    ChildProcess program(command, env, output.path().string());
    const auto window = x.wait_viewable("Tolvane", 30s);
    if (!window) {
      ADD_FAILURE() << "no window: " << program.standard_error();
      return {};
    }
    if (meanwhile) meanwhile(*window);
    x.send_delete_window(*window);
    const auto status = program.wait(10s);
    return {status, program.standard_output(), program.standard_error()};
  }
  uid_t nobody() const { return getpwnam("nobody")->pw_uid; }

  TempFolder top;
  const fs::path runtime = top.path() / "run";
  const fs::path config = top.path() / "config";
  XWindowProbe x;
};

class AsRootTest : public SafetyTest {
 protected:
  void SetUp() override {
    if (geteuid() != 0) GTEST_SKIP() << "needs root, to act as another user";
    SafetyTest::SetUp();
  }
};

// A read error loses no setting: one of the moment is tried again, and a file that still
// cannot be read, or whose copy cannot be kept, is left as it was, whatever the saves do. Each
// row starts the program twice under strace, whose `call`s on `path` fail with `error`.
TEST_F(SafetyTest, AReadErrorLosesNoSetting) {
  struct Row {
    const char* what;
    const char* settings;
    const char* call;
    const char* error;
    const char* when;  // which of the program's calls on the path fail
    bool on_the_copy;  // the path is that of the kept copy, not the file's
    // What a start prints, for the settings file `file` and its copy `kept`.
    std::function<std::string(const std::string& file, const std::string& kept)> output;
  };
  const auto nothing = [](const std::string&, const std::string&) { return std::string(); };
  const auto unread = [](const char* reason) {
    return [reason](const std::string& file, const std::string&) {
      return "Could not load settings: " + file + ": " + reason +
             " (left as it is until the next start)\n"
             "Could not save settings: " +
             file + ": left as it was, since it could not be read at start: " + reason + "\n";
    };
  };
  const char* kNotAnObject = "[\"not an object\"]";
  const Row rows[] = {
      {"a read fails once", kTheUsers, "read", "EIO", "1", false, nothing},
      {"an open fails once", kTheUsers, "openat", "EIO", "1", false, nothing},
      {"a stale network file", kTheUsers, "read", "ESTALE", "1", false, nothing},
      {"a network file timed out", kTheUsers, "openat", "ETIMEDOUT", "1", false, nothing},
      {"a read fails, and the read once more", kTheUsers, "read", "EIO", "1..3", false,
       unread("cannot read: Input/output error")},
      {"an open is refused", kTheUsers, "openat", "EACCES", "1", false,
       unread("cannot open: Permission denied")},
      {"a wrong file whose copy finds no space", kNotAnObject, "openat", "ENOSPC", "1", true,
       [](const std::string& file, const std::string& kept) {
         const std::string why = kept + ": cannot keep a copy: No space left on device";
         return std::string("Could not load settings: the top level is not a JSON object ") +
                "(and could not be kept: " + why + "; left as it is until the next start)\n" +
                "Could not save settings: " + file +
                ": left as it was, since no copy of it could be kept at start: " + why + "\n";
       }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    const fs::path folder = program_folder(row.what, fs::perms(0700), row.settings);
    const fs::path file = folder / "clock_settings.json";
    const fs::path kept = file.string() + ".bad";
    // Two starts in a row, each with its own failing calls.
    for (int start = 0; start < 2; ++start) {
      const Run started =
          run({"strace", "-f", "-o", "/dev/null", "-e", std::string("trace=") + row.call, "-e",
               std::string("inject=") + row.call + ":error=" + row.error + ":when=" + row.when,
               "-P", (row.on_the_copy ? kept : file).string(), (folder / "tolvane").string()},
              environment());
      EXPECT_EQ(started.status, 0);
      EXPECT_EQ(started.output, row.output(file.string(), kept.string()));
      EXPECT_EQ(read_file(file), row.settings);
    }
    EXPECT_EQ(folder_entries(folder), (std::vector<std::string>{"clock_settings.json", "tolvane"}));
  }
}

// A medium mounted here for the scope of a test, which can be made read-only.
class Medium {
 public:
  explicit Medium(const fs::path& at) : _at(at) {
    fs::create_directories(_at);
    _mounted = ::mount("tmpfs", _at.c_str(), "tmpfs", 0, "size=64m,mode=0700") == 0;
  }
  Medium(const Medium&) = delete;
  Medium& operator=(const Medium&) = delete;
  ~Medium() {
    if (_mounted) ::umount2(_at.c_str(), MNT_DETACH);
  }
  bool mounted() const { return _mounted; }
  bool make_read_only() {
    return ::mount(nullptr, _at.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) == 0;
  }

 private:
  fs::path _at;
  bool _mounted;
};

// The place of the settings depends on who owns the folder, never on whether it can be written
// at the moment: a second start still finds the running clock, and saves say why they fail.
TEST_F(AsRootTest, AFolderRemountedReadOnlyKeepsTheSettingsWhereTheyAre) {
  Medium medium(top.path() / "medium");
  if (!medium.mounted()) GTEST_SKIP() << "cannot mount a file system here";
  install_program(top.path() / "medium", kTheUsers);
  const fs::path file = top.path() / "medium" / "clock_settings.json";
  const Run first =
      run({(top.path() / "medium" / "tolvane").string()}, environment(), [&](unsigned long window) {
        ASSERT_TRUE(medium.make_read_only());
        const TempFolder output;
        ChildProcess second((top.path() / "medium" / "tolvane").string(), environment(),
                            output.path().string());
        EXPECT_EQ(second.wait(15s), 0) << "a second clock runs";
        EXPECT_EQ(second.standard_error(), "tolvane: already running with the settings in " +
                                               file.string() +
                                               "; its window is brought to the front\n");
        EXPECT_EQ(x.count("Tolvane"), 1u);
        click_toggle(x, window);
        EXPECT_EQ(toggle_colour(x, window, kGreen1), kGreen1);
      });
  EXPECT_EQ(first.status, 0);
  const std::string failed = "Could not save settings: " + file.string() +
                             ": cannot write a new copy of it in its folder: Read-only file "
                             "system\n";
  EXPECT_EQ(first.output, failed + failed) << "the toggle and the close";
  EXPECT_EQ(read_file(file), kTheUsers);
}

// A folder that others may write holds no settings: another user could plant a link there to a
// file of the runner's, which a save would overwrite.
TEST_F(AsRootTest, AProgramFolderThatOthersMayWriteHoldsNoSettings) {
  const fs::path victim = top.path() / "victim";
  std::ofstream(victim) << "the runner's own file";
  for (const auto mode : {fs::perms(0777), fs::perms(0775)}) {
    const std::string name = "mode " + std::to_string(static_cast<int>(mode));
    SCOPED_TRACE(name);
    const fs::path folder = program_folder(name, mode);
    const fs::path planted = folder / "clock_settings.json";
    fs::create_symlink(victim, planted);
    ASSERT_EQ(lchown(planted.c_str(), nobody(), static_cast<gid_t>(-1)), 0);
    const Run started = run({(folder / "tolvane").string()}, environment());
    EXPECT_EQ(started.status, 0);
    EXPECT_EQ(started.output, "");
    EXPECT_EQ(read_file(victim), "the runner's own file");
    EXPECT_TRUE(fs::is_symlink(planted));
    EXPECT_EQ(read_file(config / "tolvane" / "clock_settings.json"), kInitial);
    fs::remove_all(config);
  }
}

TEST_F(AsRootTest, AConfigurationFolderThatOthersMayWriteIsRefusedInOneLine) {
  const fs::path folder = program_folder("shared", fs::perms(0777));
  const fs::path open = top.path() / "open";
  fs::create_directory(open);
  fs::permissions(open, fs::perms(0777));
  // Another user's link in a sticky folder, which they may point elsewhere at any moment.
  const fs::path sticky = top.path() / "sticky";
  fs::create_directory(sticky);
  fs::permissions(sticky, fs::perms(01777));
  const fs::path own = top.path() / "own";
  fs::create_directory(own);
  const fs::path link = sticky / "config";
  fs::create_directory_symlink(own, link);
  ASSERT_EQ(lchown(link.c_str(), nobody(), static_cast<gid_t>(-1)), 0);
  struct Row {
    const char* what;
    fs::path xdg;
    fs::path named;
  };
  const Row rows[] = {
      {"XDG_CONFIG_HOME itself", open, open},
      {"XDG_CONFIG_HOME in such a folder", open / "config", open},
      {"XDG_CONFIG_HOME through another user's link", link, link},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    // Another user's settings, planted where this user's would be.
    fs::create_directories(row.xdg / "tolvane");
    std::ofstream(row.xdg / "tolvane" / "clock_settings.json") << kChimesOff;
    const Run started =
        run({(folder / "tolvane").string()}, environment({{"XDG_CONFIG_HOME", row.xdg.string()}}),
            [&](unsigned long window) {
              EXPECT_EQ(toggle_colour(x, window, kGreen1), kGreen1);
              click_toggle(x, window);
              EXPECT_EQ(toggle_colour(x, window, kGray40), kGray40);
            });
    EXPECT_EQ(started.status, 0);
    EXPECT_EQ(started.output, "Could not load settings: " + (row.xdg / "tolvane").string() +
                                  ": someone else may change what " + row.named.string() +
                                  " holds; nothing is read from it or saved there\n");
    EXPECT_EQ(read_file(row.xdg / "tolvane" / "clock_settings.json"), kChimesOff);
    fs::remove_all(row.xdg / "tolvane");
  }
}

// A settings folder that cannot be made is said once, at the start; the clock then runs
// without saving.
TEST_F(SafetyTest, ASettingsFolderThatCannotBeMadeIsSaidOnce) {
  const fs::path folder = program_folder("shared", fs::perms(0777));
  const fs::path not_a_folder = top.path() / "a file";
  std::ofstream(not_a_folder) << "";
  const fs::path settings_folder = not_a_folder / "config" / "tolvane";
  const Run started = run({(folder / "tolvane").string()},
                          environment({{"XDG_CONFIG_HOME", (not_a_folder / "config").string()}}),
                          [&](unsigned long window) { click_toggle(x, window); });
  EXPECT_EQ(started.status, 0);
  EXPECT_EQ(started.output, "Could not load settings: " + (not_a_folder / "config").string() +
                                ": cannot make the folder: Not a directory; nothing is read "
                                "from it or saved there\n");
}

// Without a runtime folder the lock lies in a folder of the user's own under $TMPDIR; where that
// or the lock file is not the user's alone, the clock says why it cannot guard and runs.
TEST_F(AsRootTest, ALockThatIsNotTheUsersAloneIsSaidInOneLine) {
  const fs::path folder = program_folder("clock");
  const fs::path locks = top.path() / ("tolvane-" + std::to_string(geteuid()));
  const auto without_runtime = environment({{"XDG_RUNTIME_DIR", std::nullopt}});
  // Where the lock file lies, from a start that finds all as it should be.
  const Run plain = run({(folder / "tolvane").string()}, without_runtime);
  ASSERT_EQ(plain.error, "");
  ASSERT_EQ(folder_entries(locks).size(), 1u);
  const fs::path lock = locks / folder_entries(locks)[0];
  const fs::path victim = top.path() / "victim";
  std::ofstream(victim) << "untouched";
  struct Row {
    const char* what;
    std::function<void()> make;
    std::string why;
  };
  const Row rows[] = {
      {"the folder made by another user",
       [&] { ASSERT_EQ(chown(locks.c_str(), nobody(), static_cast<gid_t>(-1)), 0); },
       locks.string() + ": owned by another user"},
      {"the folder open to others", [&] { fs::permissions(locks, fs::perms(0755)); },
       locks.string() + ": others may enter it"},
      {"the lock file a FIFO", [&] { ASSERT_EQ(mkfifo(lock.c_str(), 0600), 0); },
       lock.string() + ": not a regular file"},
      {"the lock file a link", [&] { fs::create_symlink(victim, lock); },
       lock.string() + ": a link, which is not followed"},
      {"the lock file a folder", [&] { fs::create_directory(lock); },
       lock.string() + ": cannot open: Is a directory"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    fs::remove_all(locks);
    fs::create_directory(locks);
    fs::permissions(locks, fs::perms(0700));
    row.make();
    const Run started = run({(folder / "tolvane").string()}, without_runtime);
    EXPECT_EQ(started.status, 0);
    EXPECT_EQ(started.output, "Could not guard against a second clock: " + row.why + "\n");
  }
  EXPECT_EQ(read_file(victim), "untouched");
}

// A launcher that closes the standard streams: no file the clock opens takes their place, so its
// lines go nowhere rather than into the lock, and a second start finds the running clock at once.
TEST_F(SafetyTest, AStartWithItsStandardStreamsClosedKeepsTheLockWhole) {
  const fs::path folder = program_folder("clock", fs::perms(0700), "[\"not an object\"]");
  const fs::path program = folder / "tolvane";
  const TempFolder output;
  ChildProcess first({"sh", "-c", "exec \"$0\" >&- 2>&-", program.string()}, environment(),
                     output.path().string());
  const auto window = x.wait_viewable("Tolvane", 30s);
  ASSERT_TRUE(window) << first.standard_error();
  ASSERT_EQ(folder_entries(runtime).size(), 1u);
  EXPECT_EQ(read_file(runtime / folder_entries(runtime)[0]), std::to_string(first.pid()) + "\n");
  const auto asked = std::chrono::steady_clock::now();
  ChildProcess second(program.string(), environment(), output.path().string());
  EXPECT_EQ(second.wait(15s), 0);
  EXPECT_LT(std::chrono::steady_clock::now() - asked, 5s) << "the second start waited";
  EXPECT_EQ(second.standard_error().rfind("tolvane: already running", 0), 0u)
      << second.standard_error();
  x.send_delete_window(*window);
  EXPECT_EQ(first.wait(10s), 0);
}

// A control character in a path that a message names is shown escaped: the message stays one
// line.
TEST_F(SafetyTest, APathWithANewlineInItIsNamedOnOneLine) {
  const fs::path folder = program_folder("new\nline", fs::perms(0700), "[\"not an object\"]");
  const Run started = run({(folder / "tolvane").string()}, environment());
  EXPECT_EQ(started.status, 0);
  EXPECT_EQ(std::count(started.output.begin(), started.output.end(), '\n'), 1) << started.output;
  EXPECT_NE(started.output.find(" (kept as " + top.path().string() +
                                "/new\\nline/clock_settings.json.bad)\n"),
            std::string::npos)
      << started.output;
}

}  // namespace
