// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <thread>

#include "settings/json_text.h"
#include "settings/settings_panel.h"
#include "settings/settings_storage.h"
#include "tests/support/child_process.h"
#include "tests/support/expected.h"
#include "tests/support/poll.h"
#include "tests/support/temp_folder.h"

// While set, a sync never returns: the moment of a save at which a kill is cruellest.
std::atomic<bool> g_sync_stalls = false;

// Defined in the test program, this stands in for the C library's fsync in the code linked with
// it. The loop is needed because pause() returns after a handled signal, and the stall has to
// outlast that.
extern "C" int fsync(int fd) {
  while (g_sync_stalls) pause();
  // The system call is made directly, since a call to fsync from here would come back to this
  // function.
  return static_cast<int>(syscall(SYS_fsync, fd));
}

namespace {

namespace fs = std::filesystem;

// Differs from kInitial in all four settings and is well over 40 bytes long, so a mix of the two
// texts equals neither, and the size limit in the failing-write test cuts this one short.
constexpr const char* kLonger =
    R"({"interval": "a longer text, to be cut short", "start": "7:5", "end": "23:59", )"
    R"("enabled": false})";

// Truncates what is there and writes the text byte for byte. The stream is a temporary, so it is
// flushed and closed by the end of the statement and the next line of a test can read the file. An
// existing file keeps its permissions, and a link is written through.
void write_file(const fs::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

// Each test gets an empty folder and a main window of its own. A test puts a file in place, makes
// a panel with load(), works it through toggle(), save() or its variables, and then compares the
// label, the printed text and the bytes left in the folder. Panels are locals of the test bodies,
// so they go before the window and the folder they use.
class SettingsFileTest : public testing::Test {
 protected:
  fs::path file() const { return folder.path() / "clock_settings.json"; }

  // A panel made the way start-up makes it, with what its load printed.
  struct Loaded {
    // The tests unpack this with structured bindings, which go by position: the panel first, then
    // the printed text.
    std::unique_ptr<SettingsPanel> panel;
    std::string printed;
  };
  Loaded load() {
    // Google Test allows one capture of stdout at a time, so load(), save() and toggle() each end
    // theirs before they return and must not be nested.
    testing::internal::CaptureStdout();
    auto panel = std::make_unique<SettingsPanel>(root, settings_file_in(folder.path()));
    return {std::move(panel), testing::internal::GetCapturedStdout()};
  }
  // Saves as the close does, returning what it printed.
  std::string save(SettingsPanel& panel) {
    testing::internal::CaptureStdout();
    // Calls the save itself, with no window closed, so a test can save more than once and go on
    // using the panel.
    panel._save();
    return testing::internal::GetCapturedStdout();
  }
  std::string toggle(SettingsPanel& panel) {
    testing::internal::CaptureStdout();
    // Goes through the button's own Tk command, as a click would. That changes the label and also
    // writes the file, which is why tests read the file right after a toggle.
    root.call({panel.toggle_btn, "invoke"});
    return testing::internal::GetCapturedStdout();
  }
  std::string look(SettingsPanel& panel) { return root.call({panel.toggle_btn, "cget", "-text"}); }

  // Declared before the window, so that it is destroyed after it.
  TempFolder folder;
  tk::MainWindow root;
};

TEST_F(SettingsFileTest, WithoutAFileTheCloseWritesTheInitialSettings) {
  auto [panel, printed] = load();
  EXPECT_EQ(printed, "");
  // A missing file is no error, and loading does not create one: the first save does.
  EXPECT_FALSE(fs::exists(file()));
  EXPECT_EQ(save(*panel), "");
  EXPECT_EQ(read_file(file()), kInitial);
  EXPECT_EQ(toggle(*panel), "");
  EXPECT_EQ(read_file(file()), kChimesOff);
  // The folder's whole listing is compared, so a temporary file left by either save would show
  // here.
  EXPECT_EQ(folder_entries(folder.path()), std::vector<std::string>{"clock_settings.json"});
}

TEST_F(SettingsFileTest, StoredFilesLoadAndAreWrittenBack) {
  struct Row {
    const char* stored;
    const char* interval;
    const char* look;
    const char* written;  // by the first save after the load
  };
  // The rows fix how odd values are taken. For "enabled", 0, null, "" and [] mean off, while other
  // values, even the text "no", mean on; the stored value itself is written back as long as nobody
  // toggles. A number or null for the interval becomes its text, so 45 is saved as "45". Of a
  // repeated key the last one counts, missing keys take their initial values, and unknown keys are
  // dropped.
  const Row rows[] = {
      {"{}", "30", "Chimes ON", kInitial},
      {R"({"enabled": "no"})", "30", "Chimes ON",
       R"({"interval": "30", "start": "07:00", "end": "17:00", "enabled": "no"})"},
      {R"({"enabled": 0})", "30", "Chimes OFF",
       R"({"interval": "30", "start": "07:00", "end": "17:00", "enabled": 0})"},
      {R"({"enabled": null})", "30", "Chimes OFF",
       R"({"interval": "30", "start": "07:00", "end": "17:00", "enabled": null})"},
      {R"({"enabled": ""})", "30", "Chimes OFF",
       R"({"interval": "30", "start": "07:00", "end": "17:00", "enabled": ""})"},
      {R"({"enabled": []})", "30", "Chimes OFF",
       R"({"interval": "30", "start": "07:00", "end": "17:00", "enabled": []})"},
      {R"({"enabled":{"z":[1,{"b":2}],"a":null}})", "30", "Chimes ON",
       R"({"interval": "30", "start": "07:00", "end": "17:00", "enabled": {"z": [1, {"b": 2}], "a": null}})"},
      {R"({"interval": 45})", "45", "Chimes ON",
       R"({"interval": "45", "start": "07:00", "end": "17:00", "enabled": true})"},
      {R"({"interval": null})", "null", "Chimes ON",
       R"({"interval": "null", "start": "07:00", "end": "17:00", "enabled": true})"},
      {"\n\t{ \"enabled\" : false ,\"end\":\"18:00\", \"extra\": [1,2], \"start\" :\"8:00\" }\n",
       "30", "Chimes OFF",
       R"({"interval": "30", "start": "8:00", "end": "18:00", "enabled": false})"},
      {R"({"interval": "5", "interval": "10", "enabled": true, "enabled": false})", "10",
       "Chimes OFF", R"({"interval": "10", "start": "07:00", "end": "17:00", "enabled": false})"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.stored);
    write_file(file(), row.stored);
    auto [panel, printed] = load();
    EXPECT_EQ(printed, "");
    EXPECT_EQ(panel->interval_var.get(), row.interval);
    EXPECT_EQ(look(*panel), row.look);
    EXPECT_EQ(save(*panel), "");
    EXPECT_EQ(read_file(file()), row.written);
    panel.reset();
  }
}

TEST_F(SettingsFileTest, FirstToggleAfterALoadWritesPlainTrueOrFalse) {
  // The text counts as on, so the first toggle turns chimes off and writes false in place of the
  // text. The empty object further down counts as off, so there the first toggle writes true.
  write_file(file(), R"({"enabled": "yes please"})");
  auto [panel, printed] = load();
  toggle(*panel);
  EXPECT_EQ(look(*panel), "Chimes OFF");
  EXPECT_EQ(read_file(file()), kChimesOff);
  // The first panel is gone before a second one is made on the same main window.
  panel.reset();

  write_file(file(), R"({"enabled": {}})");
  auto [off, off_printed] = load();
  EXPECT_EQ(look(*off), "Chimes OFF");
  toggle(*off);
  EXPECT_EQ(look(*off), "Chimes ON");
  EXPECT_EQ(read_file(file()), kInitial);
}

TEST_F(SettingsFileTest, AnyEntryTextLoadsBackIdentical) {
  // Between them the texts hold the characters JSON must escape, control characters with a NUL
  // among them, and UTF-8 sequences of two, three and four bytes up to U+10FFFF, the last code
  // point. The second text is given its length, 18, because a string made from the bare literal
  // would end at the NUL, after 12 characters.
  const std::string texts[] = {
      "say \"hi\" \\ back\\slash",
      std::string("tab\tline\nnul\0end\x01\x7f", 18),
      "caf\xc3\xa9 \xe2\x82\xac \xe4\xb8\xad",
      "\xf0\x9f\x98\x80 and \xf4\x8f\xbf\xbf",
  };
  {
    auto [panel, printed] = load();
    panel->interval_var.set(texts[0]);
    panel->start_var.set(texts[1]);
    panel->end_var.set(texts[2] + texts[3]);
    save(*panel);
    panel.reset();
  }
  const std::string written = read_file(file());
  EXPECT_EQ(written.find('\n'), std::string::npos);
  // The file is plain printable ASCII, with DEL escaped too. Bytes of 0x80 and above fail one of
  // the two comparisons whether char is signed or not.
  EXPECT_TRUE(std::all_of(written.begin(), written.end(), [](char c) {
    return c >= 0x20 && c < 0x7f;
  })) << written;
  // Characters beyond U+FFFF are written as a surrogate pair. For U+1F600, 0xF600 remains after
  // 0x10000 is taken off; its upper ten bits give d83d and its lower ten de00.
  EXPECT_NE(written.find(R"(\ud83d\ude00)"), std::string::npos) << written;
  auto [panel, printed] = load();
  EXPECT_EQ(printed, "");
  EXPECT_EQ(panel->interval_var.get(), texts[0]);
  EXPECT_EQ(panel->start_var.get(), texts[1]);
  EXPECT_EQ(panel->end_var.get(), texts[2] + texts[3]);
  save(*panel);
  // Loading and saving again gives the same bytes, so escapes do not pile up from one start to the
  // next.
  EXPECT_EQ(read_file(file()), written);
}

// An entry that would make the file larger than the next start reads keeps its last saved text
// in the file, and says so once; the rest is saved.
TEST_F(SettingsFileTest, ASaveWritesOnlyWhatTheNextStartLoads) {
  const std::string before =
      R"({"interval": "45", "start": "07:00", "end": "17:00", "enabled": false})";
  // The bytes of the file apart from the End text, measured with that text empty; the other values
  // must match those in `before` for the sizes to come out exact.
  const std::size_t around_end = settings_text("45", "07:00", "", false).size();
  // An End text that makes the file `size` bytes, of ASCII or of characters written as \uXXXX.
  const auto end_text = [&](std::size_t size, bool ascii) {
    const std::size_t room = size - around_end;
    return ascii ? std::string(room, '7') : std::string(room % 6, '7') + [&] {
      std::string accents;
      for (std::size_t i = 0; i < room / 6; ++i) accents += "\xc3\xa9";
      return accents;
    }();
  };
  struct Row {
    std::size_t size;
    bool ascii;
  };
  // The limit itself must still be saved and one byte more must not, both where a character takes
  // one byte in the file and where it takes six. A check that counted the typed bytes would let
  // the last row through.
  const Row rows[] = {{kMaxSettingsBytes, true},
                      {kMaxSettingsBytes + 1, true},
                      {kMaxSettingsBytes, false},
                      {kMaxSettingsBytes + 1, false}};
  for (const Row& row : rows) {
    SCOPED_TRACE(std::to_string(row.size) + (row.ascii ? " bytes of ASCII" : " bytes, accented"));
    write_file(file(), before);
    const std::string typed = end_text(row.size, row.ascii);
    {
      auto [panel, printed] = load();
      panel->end_var.set(typed);
      const std::string saved = save(*panel);
      if (row.size <= kMaxSettingsBytes) {
        EXPECT_EQ(saved, "");
        EXPECT_EQ(fs::file_size(file()), row.size);
      } else {
        EXPECT_EQ(saved,
                  "Could not save settings: the end time is too long for the settings file, "
                  "which keeps its last saved text\n");
        // Compared inside EXPECT_TRUE so that a failure does not print texts as long as the size
        // limit.
        EXPECT_TRUE(read_file(file()) == before) << "the end time keeps its last saved text";
        // The End text is still too long here, yet the new interval is saved around the old
        // "17:00", and no second message is printed.
        panel->interval_var.set("50");
        EXPECT_EQ(save(*panel), "") << "said once";
        EXPECT_EQ(read_file(file()),
                  R"({"interval": "50", "start": "07:00", "end": "17:00", "enabled": false})");
        // Puts the interval back so that the checks after this block hold for each row alike.
        panel->interval_var.set("45");
        save(*panel);
      }
      panel.reset();
    }
    auto [panel, printed] = load();
    EXPECT_EQ(printed, "");
    EXPECT_EQ(panel->interval_var.get(), "45");
    // The typed text comes back exactly when it fitted; otherwise the next start finds the earlier
    // end time.
    EXPECT_EQ(panel->end_var.get() == typed, row.size <= kMaxSettingsBytes);
    EXPECT_EQ(look(*panel), "Chimes OFF");
    panel.reset();
  }
  EXPECT_EQ(folder_entries(folder.path()), std::vector<std::string>{"clock_settings.json"});
}

TEST_F(SettingsFileTest, APairTypedIntoTheEntryIsWrittenAsTwoEscapesAndHalfAPairAsOne) {
  write_file(file(), R"({"interval": "\ud83d\ude00"})");
  auto [panel, printed] = load();
  save(*panel);
  EXPECT_EQ(read_file(file()),
            R"({"interval": "\ud83d\ude00", "start": "07:00", "end": "17:00", "enabled": true})");
  // Tk counts the pair as two characters; deleting one leaves a lone surrogate.
  root.call({".settings.interval", "delete", 1});
  save(*panel);
  EXPECT_EQ(read_file(file()),
            R"({"interval": "\ufffd", "start": "07:00", "end": "17:00", "enabled": true})");
}

TEST_F(SettingsFileTest, FilesThatCannotBeLoadedAreReportedAndReplacedByTheNextSave) {
  // Among the rows are an empty file, valid JSON that is not an object, a text cut short, a byte
  // that is not UTF-8, a number beyond the range of a double and half a surrogate pair. The last
  // two have balanced brackets nested 100000 and 200000 deep, which must end in a message too,
  // where a parser recursing without a limit could run out of stack.
  const std::string rows[] = {
      "",
      "[1, 2]",
      "\"text\"",
      R"({"interval": "30",)",
      "{\"interval\": \"\xff\"}",
      R"({"enabled": 1e400})",
      R"({"interval": "\ud800"})",
      std::string(100000, '[') + std::string(100000, ']'),
      "{\"enabled\": " + std::string(200000, '[') + std::string(200000, ']') + "}",
  };
  for (const std::string& stored : rows) {
    SCOPED_TRACE(stored.substr(0, 40));
    write_file(file(), stored);
    auto [panel, printed] = load();
    // rfind with position 0 can match only at the start, so this asks whether the output begins
    // with the message. The count of newlines below holds it to a single line, whatever the file
    // contained.
    EXPECT_EQ(printed.rfind("Could not load settings: ", 0), 0u) << printed;
    EXPECT_EQ(std::count(printed.begin(), printed.end(), '\n'), 1) << printed;
    EXPECT_EQ(panel->interval_var.get(), "30");
    EXPECT_EQ(look(*panel), "Chimes ON");
    EXPECT_EQ(read_file(file()), stored) << "a bad file is left alone until the next save";
    save(*panel);
    EXPECT_EQ(read_file(file()), kInitial);
    panel.reset();
  }
}

TEST_F(SettingsFileTest, ADirectoryInPlaceOfTheFileFailsLoadAndSaveButNotTheToggle) {
  fs::create_directory(file());
  auto [panel, printed] = load();
  EXPECT_EQ(printed.rfind("Could not load settings: ", 0), 0u) << printed;
  const std::string toggled = toggle(*panel);
  EXPECT_EQ(toggled.rfind("Could not save settings: ", 0), 0u) << toggled;
  // The toggle takes effect on the screen although its save has just failed.
  EXPECT_EQ(look(*panel), "Chimes OFF");
  EXPECT_EQ(save(*panel).rfind("Could not save settings: ", 0), 0u);
  EXPECT_TRUE(fs::is_directory(file()));
  EXPECT_EQ(folder_entries(folder.path()), std::vector<std::string>{"clock_settings.json"});
}

// Runs `body` in a child process, for limits that would otherwise bind the whole test.
int in_child(const std::function<int()>& body) {
  const pid_t pid = fork();
  if (pid == 0) {
    try {
      // _exit ends the child without running destructors or exit handlers. A normal return would
      // carry on with the parent's test in a second process and remove the folder that the parent
      // still uses.
      _exit(body());
    } catch (...) {
      // An exception must not leave this function in the child either; 99 sets it apart from the
      // small numbers that the bodies return.
      _exit(99);
    }
  }
  int status = 0;
  waitpid(pid, &status, 0);
  // A child ended by a signal has no exit status and gives -1, which matches no body's result, so
  // a crash fails the test.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST_F(SettingsFileTest, AWriteThatFailsMidwayLeavesTheOldFileWhole) {
  const std::string old_text = kInitial;
  write_file(file(), old_text);
  const std::string new_text = kLonger;
  const int status = in_child([&] {
    // Going beyond the file size limit raises SIGXFSZ, which ends the process by default. With the
    // signal ignored, the write fails with EFBIG, "File too large", and the code under test gets
    // to handle it.
    signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{40, 40};  // the new text is longer than this
    setrlimit(RLIMIT_FSIZE, &limit);
    try {
      replace_settings_file(file(), new_text);
    } catch (const std::runtime_error& error) {
      // 0 is the expected failure, 2 an error with another message, and 1 below means that the
      // text was written with no error at all.
      return std::string(error.what()).find("File too large") != std::string::npos ? 0 : 2;
    }
    return 1;
  });
  EXPECT_EQ(status, 0);
  EXPECT_EQ(read_file(file()), old_text);
  EXPECT_EQ(folder_entries(folder.path()), std::vector<std::string>{"clock_settings.json"});
}

TEST_F(SettingsFileTest, AKillAtAnyMomentLeavesOneWholeText) {
  const std::string texts[] = {kInitial, kLonger};
  // The fixed seed repeats the same delays from run to run, though where in a save the kill lands
  // still depends on the machine.
  std::mt19937 random(11);
  std::uniform_int_distribution<int> delay_us(0, 3000);
  write_file(file(), texts[0]);
  for (int round = 0; round < 40; ++round) {
    const pid_t pid = fork();
    if (pid == 0) {
      // Saves the two texts in turn without end; only the kill stops this process.
      for (int i = 0;; ++i) replace_settings_file(file(), texts[i % 2]);
    }
    std::this_thread::sleep_for(std::chrono::microseconds(delay_us(random)));
    kill(pid, SIGKILL);
    // Waiting makes sure that the child is gone, so nothing can change the file while it is read.
    waitpid(pid, nullptr, 0);
    const std::string left = read_file(file());
    EXPECT_TRUE(left == texts[0] || left == texts[1]) << "round " << round << ": " << left;
  }
}

TEST_F(SettingsFileTest, WhatIsNoRegularFileOrTooLargeIsRefusedWithoutHangingOrFlooding) {
  struct Row {
    const char* what;
    std::function<void()> make;
    const char* cause;
  };
  // Opening a FIFO for reading normally blocks until a writer comes, and the two devices never
  // reach an end, so these have to be refused by kind. The last row is well-formed JSON of a
  // little over 2 MiB (2 << 20 is 2097152 digits), refused for its size alone.
  const Row rows[] = {
      {"a FIFO", [this] { ASSERT_EQ(mkfifo(file().c_str(), 0644), 0); }, "not a regular file"},
      {"a link to /dev/zero", [this] { fs::create_symlink("/dev/zero", file()); },
       "not a regular file"},
      {"a link to /dev/urandom", [this] { fs::create_symlink("/dev/urandom", file()); },
       "not a regular file"},
      {"2 MiB",
       [this] { write_file(file(), "{\"interval\": \"" + std::string(2 << 20, '5') + "\"}"); },
       "larger than 1 MiB"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    row.make();
    auto [panel, printed] = load();
    EXPECT_EQ(printed.rfind("Could not load settings: " + file().string() + ": " + row.cause, 0),
              0u)
        << printed;
    EXPECT_EQ(panel->interval_var.get(), "30");
    panel.reset();
    // Removes the link itself and not the device it leads to. The copy beside it need not exist,
    // as removing a missing path is no error.
    fs::remove(file());
    fs::remove(file().string() + ".bad");
  }
}

// A copy never replaces an earlier one, which may hold the last settings that loaded, nor
// follows a link planted at its name; it is the user's alone.
TEST_F(SettingsFileTest, AFileThatCannotBeLoadedIsKeptBesideItBeforeTheCloseReplacesIt) {
  const fs::path victim = folder.path() / "victim";
  write_file(victim, "untouched");
  // The first name for a copy is taken by a link, so the two starts below have to move on to
  // ".bad.1" and ".bad.2".
  fs::create_symlink(victim, file().string() + ".bad");
  const std::string hand_edited[] = {"{\"interval\": \"45\", \"start\": \"caf\xe9\"}",
                                     "[\"an array\"]"};
  for (int start = 0; start < 2; ++start) {
    SCOPED_TRACE(hand_edited[start]);
    write_file(file(), hand_edited[start]);
    // Readable by everyone on purpose: the copy is expected to have 0600, not the mode of the file
    // it came from.
    fs::permissions(file(), fs::perms(0644));
    const fs::path kept = file().string() + ".bad." + std::to_string(start + 1);
    auto [panel, printed] = load();
    EXPECT_EQ(printed.rfind("Could not load settings: ", 0), 0u) << printed;
    EXPECT_NE(printed.find(" (kept as " + kept.string() + ")\n"), std::string::npos) << printed;
    EXPECT_EQ(read_file(file()), hand_edited[start]) << "untouched until the next save";
    EXPECT_EQ(save(*panel), "");
    EXPECT_EQ(read_file(file()), kInitial);
    EXPECT_EQ(read_file(kept), hand_edited[start]);
    EXPECT_EQ(fs::status(kept).permissions(), fs::perms(0600));
    panel.reset();
  }
  EXPECT_EQ(read_file(file().string() + ".bad.1"), hand_edited[0]) << "the first copy stays";
  EXPECT_TRUE(fs::is_symlink(file().string() + ".bad"));
  EXPECT_EQ(read_file(victim), "untouched");
}

TEST_F(SettingsFileTest, ALinkedFileIsWrittenThroughTheLinkInItsOwnFolder) {
  const TempFolder dotfiles;
  const fs::path target = dotfiles.path() / "tolvane.json";
  write_file(target, kInitial);
  fs::create_symlink(target, file());
  auto [panel, printed] = load();
  EXPECT_EQ(printed, "");
  // Two toggles bring the chimes back on, so with the save below the link is written through three
  // times. A save that replaced the link would show in the checks that follow.
  toggle(*panel);
  toggle(*panel);
  panel->interval_var.set("15");
  save(*panel);
  EXPECT_TRUE(fs::is_symlink(file()));
  EXPECT_EQ(read_file(target),
            R"({"interval": "15", "start": "07:00", "end": "17:00", "enabled": true})");
  EXPECT_EQ(folder_entries(folder.path()), std::vector<std::string>{"clock_settings.json"});
  EXPECT_EQ(folder_entries(dotfiles.path()), std::vector<std::string>{"tolvane.json"});
}

// A link that another user made is neither read through, nor kept, nor written through: the
// save puts a file of the user's own in its place.
TEST_F(SettingsFileTest, AnotherUsersLinkIsNotFollowed) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root, to make a link another user's";
  const fs::path victim = folder.path() / "victim";
  write_file(victim, kLonger);
  fs::create_symlink(victim, file());
  // lchown changes the owner of the link and leaves the file it points to as root's, so only the
  // link can be the reason for the refusal.
  ASSERT_EQ(lchown(file().c_str(), 65534, 65534), 0);
  auto [panel, printed] = load();
  // The whole output is compared, so this also shows that no copy is reported.
  EXPECT_EQ(printed, "Could not load settings: " + file().string() +
                         ": a link that another user could have made or changed, which is not "
                         "followed\n");
  EXPECT_EQ(panel->interval_var.get(), "30");
  EXPECT_EQ(save(*panel), "");
  EXPECT_FALSE(fs::is_symlink(file()));
  EXPECT_EQ(read_file(file()), kInitial);
  EXPECT_EQ(read_file(victim), kLonger);
  EXPECT_EQ(folder_entries(folder.path()),
            (std::vector<std::string>{"clock_settings.json", "victim"}));
}

TEST_F(SettingsFileTest, TheNewFileKeepsTheOldOnesPermissions) {
  // 0664 is the telling mode: a newly created file would lose the group's write permission under
  // the common umask 022, so the mode has to be set on purpose.
  for (const auto mode : {fs::perms(0600), fs::perms(0640), fs::perms(0664)}) {
    write_file(file(), kInitial);
    fs::permissions(file(), mode);
    auto [panel, printed] = load();
    toggle(*panel);
    EXPECT_EQ(fs::status(file()).permissions(), mode);
    panel.reset();
  }
}

TEST_F(SettingsFileTest, NoLinkPlantedAtAFileNameASaveCouldUseIsFollowed) {
  // Names a save could guess: the program's own pid and the usual fixed suffixes.
  const fs::path victim = folder.path() / "victim";
  write_file(victim, "untouched");
  const std::vector<fs::path> planted = {
      file().string() + ".new-" + std::to_string(getpid()),
      file().string() + ".new",
      file().string() + ".tmp",
  };
  for (const auto& name : planted) fs::create_symlink(victim, name);
  auto [panel, printed] = load();
  toggle(*panel);
  save(*panel);
  EXPECT_EQ(read_file(victim), "untouched");
  // The links are still in place, so the saves neither wrote through these names nor cleared them
  // away to use them.
  for (const auto& name : planted) EXPECT_TRUE(fs::is_symlink(name)) << name;
  EXPECT_EQ(read_file(file()), kChimesOff);
}

TEST_F(SettingsFileTest, ASaveKilledInItsSyncLeavesNothingAfterTheNextStart) {
  write_file(file(), kInitial);
  const pid_t saver = fork();
  if (saver == 0) {
    // Set after the fork, so it holds in the child's own memory only; the parent's saves still
    // sync normally.
    g_sync_stalls = true;
    try {
      replace_settings_file(file(), kLonger);
    } catch (...) {
    }
    _exit(1);
  }
  // The save's temporary file appears, and stays while the save is still under way.
  ASSERT_TRUE(poll_until([&] { return folder_entries(folder.path()).size() >= 2; },
                         std::chrono::seconds(10), std::chrono::milliseconds(5)));
  ASSERT_EQ(folder_entries(folder.path()).size(), 2u);
  // Clearing up must tell a save still under way from an abandoned one: the child is alive in its
  // sync, so its file stays.
  remove_leftover_saves(file());
  EXPECT_EQ(folder_entries(folder.path()).size(), 2u) << "a running save's file was removed";

  kill(saver, SIGKILL);
  // The saver has to be gone before the load, which then finds its file abandoned and removes it.
  waitpid(saver, nullptr, 0);
  auto [panel, printed] = load();
  EXPECT_EQ(printed, "");
  EXPECT_EQ(folder_entries(folder.path()), std::vector<std::string>{"clock_settings.json"});
  EXPECT_EQ(read_file(file()), kInitial);
}

// Root reads any file, so the unreadable file is loaded by a user who cannot read it. What it
// holds is not known, so it is neither copied nor taken for a wrong file.
TEST_F(SettingsFileTest, AFileThatCannotBeOpenedIsUnreadableNotWrong) {
  constexpr uid_t kNobody = 65534;
  write_file(file(), kInitial);
  fs::permissions(file(), fs::perms::none);
  // Handing over the folder as well lets the child reach the file once it is no longer root. The
  // file's mode then denies even its owner. Without root, the test's own user is that owner
  // already.
  if (geteuid() == 0) {
    ASSERT_EQ(chown(folder.path().c_str(), kNobody, kNobody), 0);
    ASSERT_EQ(chown(file().c_str(), kNobody, kNobody), 0);
  }
  const int status = in_child([this] {
    // The group is changed first, because after setuid the process may no longer change it. The
    // result 2 means that the switch failed, 3 that the file was read after all, and 4 that
    // another reason was given.
    if (geteuid() == 0 && (setgid(kNobody) != 0 || setuid(kNobody) != 0)) return 2;
    try {
      read_settings_file(file());
      return 3;
    } catch (const UnreadableFile& error) {
      if (error.reason() != "cannot open: Permission denied") return 4;
    }
    return 0;
  });
  EXPECT_EQ(status, 0);
  EXPECT_EQ(folder_entries(folder.path()), std::vector<std::string>{"clock_settings.json"});
}

}  // namespace
