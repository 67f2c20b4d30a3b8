// SPDX-License-Identifier: MIT
#include "settings/settings_panel.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "tests/support/temp_folder.h"

namespace {

// Drives the real Tk strip through its widgets and compares what comes back from get_settings(),
// the status text and the button's look. The fixture gives each test its own window, panel and
// temporary folder, with the settings file's path inside that folder. Tests edit with type() and
// toggle(), and call get_settings() before they read status_var. The two messages are compared in
// full, so a change of their wording must be made here too.
constexpr const char* kIntervalMessage = "Interval must be a whole number of minutes.";
constexpr const char* kTimesMessage = "Times must be in HH:MM format.";

class SettingsPanelTest : public testing::Test {
 protected:
  // Members are built before this body runs, so panel.frame already exists. Unpacked, the strip
  // would never be viewable, and tk_focusNext passes over windows that are not viewable.
  SettingsPanelTest() { root.call({"pack", panel.frame, "-side", "top", "-fill", "x"}); }

  std::string get(const std::string& widget, const char* option) {
    return root.call({widget, "cget", option});
  }
  // Types into an entry the way a user's edit reaches it: through the widget.
  void type(const char* entry, const std::string& text) {
    const std::string path = std::string(".settings.") + entry;
    // Without the delete, the insert at index 0 would put the new text in front of the old: "0"
    // typed over "30" would give "030".
    root.call({path, "delete", 0, "end"});
    root.call({path, "insert", 0, text});
  }
  void toggle() { root.call({panel.toggle_btn, "invoke"}); }

  // The order of these members matters: the panel is built from the window and the folder's path,
  // so it comes last and is destroyed first.
  TempFolder folder;
  tk::MainWindow root;
  SettingsPanel panel{root, settings_file_in(folder.path())};
};

TEST_F(SettingsPanelTest, StripReadsLeftToRightAndTabFollowsIt) {
  struct Cell {
    const char* widget;
    const char* shows;  // a label's text or an entry's content
  };
  const Cell cells[] = {
      {".settings.every", "Chime every"}, {".settings.interval", "30"},
      {".settings.minutes", "minutes"},   {".settings.between", "Between"},
      {".settings.start", "07:00"},       {".settings.and", "and"},
      {".settings.end", "17:00"},         {".settings.format", "(HH:MM)"},
      {".settings.toggle", "Chimes ON"},
  };
  // Mapping and layout wait for the event loop, so positions and focus order mean nothing until
  // pending events have run.
  root.call({"update"});
  // Starts below zero so that a first widget at x = 0 still passes the strict comparison.
  int left = -1;
  const int row = std::stoi(root.call({"winfo", "y", ".settings.every"}));
  for (const Cell& cell : cells) {
    // An entry has no -text option, so its content is read with "get" while labels and the button
    // answer cget.
    const bool entry = root.call({"winfo", "class", cell.widget}) == "Entry";
    EXPECT_EQ(entry ? root.call({cell.widget, "get"}) : get(cell.widget, "-text"), cell.shows)
        << cell.widget;
    const int x = std::stoi(root.call({"winfo", "x", cell.widget}));
    EXPECT_GT(x, left) << cell.widget;
    left = x;
    const int y = std::stoi(root.call({"winfo", "y", cell.widget}));
    // Widgets of different heights in one row can have different top edges, so a difference of up
    // to 9 pixels is accepted.
    EXPECT_LT(std::abs(y - row), 10) << cell.widget << " stands in the strip's row";
  }
  // The status line stands below the row.
  EXPECT_GT(std::stoi(root.call({"winfo", "y", ".settings.status"})), row);
  // Tab moves through the entries and then to the button.
  EXPECT_EQ(root.call({"tk_focusNext", ".settings.interval"}), ".settings.start");
  EXPECT_EQ(root.call({"tk_focusNext", ".settings.start"}), ".settings.end");
  EXPECT_EQ(root.call({"tk_focusNext", ".settings.end"}), ".settings.toggle");
}

TEST_F(SettingsPanelTest, ToggleSwitchesStateAndLook) {
  toggle();
  EXPECT_EQ(get(panel.toggle_btn, "-text"), "Chimes OFF");
  // cget returns the colour as it was spelled, so the same shade under another name would fail
  // here.
  EXPECT_EQ(get(panel.toggle_btn, "-background"), "gray40");
  EXPECT_EQ(get(panel.toggle_btn, "-foreground"), "black");
  // The entries still hold a valid schedule; switching off alone makes the result empty, and
  // switching on again brings the same schedule back.
  EXPECT_EQ(panel.get_settings(), std::nullopt);
  toggle();
  EXPECT_EQ(get(panel.toggle_btn, "-text"), "Chimes ON");
  EXPECT_EQ(get(panel.toggle_btn, "-background"), "green1");
  EXPECT_EQ(panel.get_settings(), (ChimeSchedule{30, {7, 0}, {17, 0}}));
}

TEST_F(SettingsPanelTest, StatusLineFollowsTheEntriesWhileChimesAreOn) {
  struct Row {
    const char* interval;
    const char* start;
    const char* end;
    const char* status;
    std::optional<ChimeSchedule> schedule;
  };
  // The interval is judged before the times: "x" with "7:xx" reports only the interval. An end
  // before or equal to the start is accepted, "7 : 5" reads as 7:05, and an interval beyond 64
  // bits is clamped to the largest value instead of refused.
  const Row rows[] = {
      {"30", "07:00", "17:00", "", ChimeSchedule{30, {7, 0}, {17, 0}}},
      {"0", "07:00", "17:00", kIntervalMessage, std::nullopt},
      {"-5", "07:00", "17:00", kIntervalMessage, std::nullopt},
      {"30.0", "07:00", "17:00", kIntervalMessage, std::nullopt},
      {"", "07:00", "17:00", kIntervalMessage, std::nullopt},
      {"1", "07:00", "17:00", "", ChimeSchedule{1, {7, 0}, {17, 0}}},
      {"x", "7:xx", "17:00", kIntervalMessage, std::nullopt},
      {"30", "07:00", "24:00", kTimesMessage, std::nullopt},
      {"30", "24:00", "17:00", kTimesMessage, std::nullopt},
      {"30", "7:", "17:00", kTimesMessage, std::nullopt},
      {"30", "07:00:00", "17:00", kTimesMessage, std::nullopt},
      {"30", "22:00", "06:00", "", ChimeSchedule{30, {22, 0}, {6, 0}}},
      {"30", "12:00", "12:00", "", ChimeSchedule{30, {12, 0}, {12, 0}}},
      {"30", "7 : 5", "17:00", "", ChimeSchedule{30, {7, 5}, {17, 0}}},
      {"12345678901234567890", "07:00", "17:00", "",
       ChimeSchedule{std::numeric_limits<std::int64_t>::max(), {7, 0}, {17, 0}}},
  };
  // One panel serves all rows, so a valid row after a faulty one, such as "1" after the empty
  // interval, also shows that the old message is cleared.
  for (const Row& row : rows) {
    type("interval", row.interval);
    type("start", row.start);
    type("end", row.end);
    EXPECT_EQ(panel.get_settings(), row.schedule) << row.interval << " " << row.start;
    EXPECT_EQ(panel.status_var.get(), row.status) << row.interval << " " << row.start;
    EXPECT_EQ(root.call({".settings.start", "get"}), row.start) << "entries stay as typed";
  }
}

TEST_F(SettingsPanelTest, WhileChimesAreOffTheStatusLineKeepsItsText) {
  type("interval", "0");
  // The result is dropped; the call lets the panel report the bad interval while chimes are still
  // on.
  panel.get_settings();
  toggle();
  type("interval", "30");
  EXPECT_EQ(panel.get_settings(), std::nullopt);
  // The interval is valid again, yet the old message stays until chimes are back on and the
  // entries are read anew.
  EXPECT_EQ(panel.status_var.get(), kIntervalMessage);
  toggle();
  EXPECT_TRUE(panel.get_settings());
  EXPECT_EQ(panel.status_var.get(), "");

  toggle();
  type("interval", "0");
  EXPECT_EQ(panel.get_settings(), std::nullopt);
  EXPECT_EQ(panel.status_var.get(), "") << "an empty line stays empty while off";
}

TEST_F(SettingsPanelTest, TclSpecialCharactersAreStoredAsTypedAndNeverRun) {
  // This file would appear only if the first text were run as a Tcl command, so its absence is
  // checked at the end.
  const std::string marker = (folder.path() / "ran").string();
  const std::string texts[] = {
      "[exec touch " + marker + "]",
      "$env(HOME)",
      "{",
      "}",
      "a\\",
      "\\n",
      "1;exec touch x",
      "line\nbreak",
      "\"quoted\"",
      "[",
      "$",
      "#",
  };
  for (const std::string& text : texts) {
    for (const char* entry : {"interval", "start", "end"}) {
      type(entry, text);
      panel.get_settings();
      // Runs pending events after each edit, so a script put off to the event loop would also have
      // had its chance to run.
      root.call({"update"});
    }
    EXPECT_EQ(panel.interval_var.get(), text);
    EXPECT_EQ(panel.start_var.get(), text);
    EXPECT_EQ(panel.end_var.get(), text);
    EXPECT_EQ(root.call({".settings.end", "get"}), text);
    // The whole text must be a number: "1;exec touch x" is refused in spite of its leading 1. The
    // times are wrong as well, but the interval's message comes first.
    EXPECT_EQ(panel.status_var.get(), kIntervalMessage) << text;
  }
  EXPECT_FALSE(std::filesystem::exists(marker));
  // The relative name is looked up in the working directory, where "touch x" would have left its
  // file.
  EXPECT_FALSE(std::filesystem::exists("x"));
}

}  // namespace
