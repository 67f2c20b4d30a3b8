// SPDX-License-Identifier: MIT
#include "instance/settings_place.h"

#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include "settings/file_trust.h"
#include "tests/support/temp_folder.h"

namespace {

// kRoot has to be the real 0, as the folder tests below compare it with the owners of real
// folders. The other two ids only have to differ from it and from each other, since the placement
// test passes owners in as plain values.
constexpr uid_t kRoot = 0;
constexpr uid_t kUser = 1000;
constexpr uid_t kOther = 1001;
const std::filesystem::path kConfig = "/home/user/.config";

// The first four members are what the choice is made from, the last two the place expected.
struct PlaceCase {
  const char* folder;
  uid_t owner;
  bool others_may_write;
  uid_t user;
  const char* file;
  const char* defaults;  // null for none
};

TEST(SettingsPlace, BesideTheProgramOnlyInAFolderOfTheUsersOwnThatNoOneElseMayWrite) {
  // The file goes beside the program when the user owns the folder, no one else may write it and
  // it is not under /usr or /opt. Failing one of these sends it to the configuration folder, with
  // the file beside the program as defaults unless others may write there. Thus /opt/tolvane/bin,
  // though the user's own, gives the configuration folder with defaults, and /tmp gives it
  // without. Prefixes count by whole path components, so /usrlocal is no system folder.
  const PlaceCase cases[] = {
      // A user's own copy: the project's build, ~/.local/bin, root's own build.
      {"/home/user/tolvane/build/app", kUser, false, kUser,
       "/home/user/tolvane/build/app/clock_settings.json", nullptr},
      {"/home/user/.local/bin", kUser, false, kUser, "/home/user/.local/bin/clock_settings.json",
       nullptr},
      {"/root/tolvane/build/app", kRoot, false, kRoot,
       "/root/tolvane/build/app/clock_settings.json", nullptr},
      // One the user may not write at the moment (a read-only remount, a full medium): the
      // settings stay where they are, and saves say why they fail.
      {"/home/user/bin", kUser, false, kUser, "/home/user/bin/clock_settings.json", nullptr},
      // A distribution's or an administrator's: the user's own folder, the file beside the
      // program as the starting point; root's clock writes nothing there either.
      {"/usr/bin", kRoot, false, kUser, "/home/user/.config/tolvane/clock_settings.json",
       "/usr/bin/clock_settings.json"},
      {"/usr/bin", kRoot, false, kRoot, "/home/user/.config/tolvane/clock_settings.json",
       "/usr/bin/clock_settings.json"},
      {"/usr/local/bin", kRoot, false, kRoot, "/home/user/.config/tolvane/clock_settings.json",
       "/usr/local/bin/clock_settings.json"},
      {"/opt/tolvane/bin", kUser, false, kUser, "/home/user/.config/tolvane/clock_settings.json",
       "/opt/tolvane/bin/clock_settings.json"},
      // Another user's folder.
      {"/home/other/bin", kOther, false, kUser, "/home/user/.config/tolvane/clock_settings.json",
       "/home/other/bin/clock_settings.json"},
      // A folder that others may write, the user's own included: nothing planted there is taken.
      {"/tmp", kRoot, true, kUser, "/home/user/.config/tolvane/clock_settings.json", nullptr},
      {"/srv/shared", kOther, true, kUser, "/home/user/.config/tolvane/clock_settings.json",
       nullptr},
      {"/home/user/shared", kUser, true, kUser, "/home/user/.config/tolvane/clock_settings.json",
       nullptr},
      // Names that only begin like a system prefix.
      {"/usrlocal/bin", kUser, false, kUser, "/usrlocal/bin/clock_settings.json", nullptr},
      {"/home/user/opt", kUser, false, kUser, "/home/user/opt/clock_settings.json", nullptr},
  };
  for (const auto& row : cases) {
    const ProgramFolder folder{row.folder, row.owner, row.others_may_write};
    // The whole place is compared, so each row also requires its third member to be empty.
    const SettingsPlace expected{
        row.file, row.defaults ? std::optional<std::filesystem::path>(row.defaults) : std::nullopt,
        std::nullopt};
    EXPECT_EQ(choose_settings_place(folder, row.user, kConfig), expected)
        << row.folder << " of " << row.owner << " run by " << row.user;
  }
}

// Real folders under the test's own, which is root's: the test runs as root, and "nobody"
// stands for another user.
class FolderTrustTest : public testing::Test {
 protected:
  void SetUp() override {
    // A skip in SetUp keeps the test body from running, so no folder is given away without root.
    if (::geteuid() != 0) GTEST_SKIP() << "needs root, to give a folder to another user";
  }
  // The mode is set by a separate chmod because the umask cuts down the one a folder is created
  // with; 0777 would usually come out as 0755. A gid of -1 leaves the group as it is.
  std::filesystem::path folder(const char* name, mode_t mode, uid_t owner = kRoot) const {
    const auto path = top.path() / name;
    std::filesystem::create_directories(path);
    ::chmod(path.c_str(), mode);
    if (::chown(path.c_str(), owner, static_cast<gid_t>(-1)) != 0) ADD_FAILURE() << "chown";
    return path;
  }

  TempFolder top;
  const uid_t nobody = ::getpwnam("nobody")->pw_uid;
};

TEST_F(FolderTrustTest, AFolderThatOthersMayWriteOrThatLiesInOneIsNamed) {
  const auto own = folder("own", 0700);
  const auto open = folder("open", 0777);
  const auto group = folder("group", 0770);
  const auto sticky = folder("sticky", 01777);
  const auto others = folder("others", 0755, nobody);
  // Private itself, but whoever may write its parent can rename it and put another in its place,
  // so the parent is the one named. In the sticky folder only an entry's owner, the folder's owner
  // or root can do that, so sticky/config passes.
  const auto in_open = folder("open/config", 0700);
  const auto in_sticky = folder("sticky/config", 0700);
  const auto link_in_open = open / "link";
  std::filesystem::create_directory_symlink(own, link_in_open);
  // In a sticky folder, a link stands for its owner: only root's or the user's is followed.
  const auto link = [&](const char* name, const std::filesystem::path& to, uid_t owner) {
    const auto path = sticky / name;
    std::filesystem::create_directory_symlink(to, path);
    // lchown acts on the link, where chown would give away the folder it leads to.
    if (::lchown(path.c_str(), owner, static_cast<gid_t>(-1)) != 0) ADD_FAILURE() << "lchown";
    return path;
  };
  const auto nobodys_link = link("nobodys", own, nobody);
  const auto roots_link = link("roots", own, kRoot);
  const auto to_nobodys_link = own / "onward";
  std::filesystem::create_directory_symlink(nobodys_link, to_nobodys_link);
  // `named` is the path expected to be blamed, or nothing if the folder passes. It can differ from
  // the path asked about: own/onward is root's link in root's folder, but it leads through
  // nobody's link, and that one is named. A part that does not exist, as in nobodys/below, does
  // not hide the link before it.
  const struct {
    std::filesystem::path folder;
    std::optional<std::filesystem::path> named;
  } cases[] = {
      {own, std::nullopt},
      {open, open},
      {group, group},
      {others, others},
      {in_open, open},
      {in_sticky, std::nullopt},
      {link_in_open, open},
      {sticky, sticky},
      {nobodys_link, nobodys_link},
      {nobodys_link / "below", nobodys_link},
      {roots_link, std::nullopt},
      {to_nobodys_link, nobodys_link},
      {own / ".." / "sticky" / "nobodys", nobodys_link},
  };
  for (const auto& row : cases) {
    EXPECT_EQ(writable_by_others(row.folder, kRoot), row.named) << row.folder;
  }
  // The link is root's own and leads to a private folder; the folder it lies in is enough to
  // refuse it.
  EXPECT_FALSE(trusted_link(link_in_open, kRoot)) << "a link in a folder that others may write";
  const auto link_in_own = own / "link";
  std::filesystem::create_directory_symlink(own, link_in_own);
  EXPECT_TRUE(trusted_link(link_in_own, kRoot));
  // The same link in the same folder is refused once its owner changes, so both the owner and the
  // place count.
  ASSERT_EQ(::lchown(link_in_own.c_str(), nobody, static_cast<gid_t>(-1)), 0);
  EXPECT_FALSE(trusted_link(link_in_own, kRoot)) << "another user's link";
}

TEST_F(FolderTrustTest, AnAdministratorsDefaultsAreTheFirstFoundOfTheXdgFolders) {
  const auto first = folder("first", 0755);
  const auto second = folder("second", 0755);
  const auto open = folder("open", 0755);
  // The folder `first` gets no settings, so the search has to pass over it. In `open` the file
  // exists, but its tolvane folder may be written by everyone, and it must count as not found.
  for (const auto& dir : {second, open}) {
    folder((dir.filename().string() + "/tolvane").c_str(), dir == open ? 0777 : 0755);
    std::ofstream(dir / "tolvane" / "clock_settings.json") << "{}";
  }
  const auto list = [](std::initializer_list<std::string> dirs) {
    std::string text;
    // Joins the folders with colons, the form of XDG_CONFIG_DIRS, with none before the first.
    for (const auto& dir : dirs) text += (text.empty() ? "" : ":") + dir;
    return text;
  };
  // Order decides only among folders that have a usable file: with first before second, the result
  // is still second's. A relative entry does not stop the search.
  const struct {
    std::string dirs;
    std::optional<std::filesystem::path> found;
  } cases[] = {
      {list({first.string(), second.string()}), second / "tolvane" / "clock_settings.json"},
      {list({"relative", second.string(), first.string()}),
       second / "tolvane" / "clock_settings.json"},
      {list({open.string()}), std::nullopt},
      {list({first.string()}), std::nullopt},
  };
  for (const auto& row : cases)
    EXPECT_EQ(admin_defaults(row.dirs.c_str(), kRoot), row.found) << row.dirs;
}

TEST(SettingsPlace, TheConfigurationFolderFollowsXdgsRules) {
  // Unset, empty and relative values all fall back to .config in the home folder, as the XDG rules
  // accept only absolute paths; an absolute one is taken as it stands.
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
