#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <thread>

#include "settings/settings_panel.h"
#include "tests/support/child_process.h"
#include "tests/support/temp_folder.h"

namespace {

namespace fs = std::filesystem;

constexpr const char* kInitial =
    R"({"interval": "30", "start": "07:00", "end": "17:00", "enabled": true})";
constexpr const char* kLonger =
    R"({"interval": "a longer text, to be cut short", "start": "7:5", "end": "23:59", )"
    R"("enabled": false})";

void write_file(const fs::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

std::vector<std::string> folder_entries(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

class SettingsFileTest : public testing::Test {
 protected:
  fs::path file() const { return folder.path() / "clock_settings.json"; }

  // A panel made the way start-up makes it, with what its load printed.
  struct Loaded {
    std::unique_ptr<SettingsPanel> panel;
    std::string printed;
  };
  Loaded load() {
    testing::internal::CaptureStdout();
    auto panel = std::make_unique<SettingsPanel>(root, folder.path());
    return {std::move(panel), testing::internal::GetCapturedStdout()};
  }
  // Saves as the close does, returning what it printed.
  std::string save(SettingsPanel& panel) {
    testing::internal::CaptureStdout();
    panel._save();
    return testing::internal::GetCapturedStdout();
  }
  std::string toggle(SettingsPanel& panel) {
    testing::internal::CaptureStdout();
    root.call({panel.toggle_btn, "invoke"});
    return testing::internal::GetCapturedStdout();
  }
  std::string look(SettingsPanel& panel) { return root.call({panel.toggle_btn, "cget", "-text"}); }

  TempFolder folder;
  tk::MainWindow root;
};

TEST_F(SettingsFileTest, WithoutAFileTheCloseWritesTheInitialSettings) {
  auto [panel, printed] = load();
  EXPECT_EQ(printed, "");
  EXPECT_FALSE(fs::exists(file()));
  EXPECT_EQ(save(*panel), "");
  EXPECT_EQ(read_file(file()), kInitial);
  EXPECT_EQ(toggle(*panel), "");
  EXPECT_EQ(read_file(file()),
            R"({"interval": "30", "start": "07:00", "end": "17:00", "enabled": false})");
  EXPECT_EQ(folder_entries(folder.path()), std::vector<std::string>{"clock_settings.json"});
}

TEST_F(SettingsFileTest, StoredFilesLoadAndAreWrittenBack) {
  struct Row {
    const char* stored;
    const char* interval;
    const char* look;
    const char* written;  // by the first save after the load
  };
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
    root.call({"destroy", ".settings"});
  }
}

TEST_F(SettingsFileTest, FirstToggleAfterALoadWritesPlainTrueOrFalse) {
  write_file(file(), R"({"enabled": "yes please"})");
  auto [panel, printed] = load();
  toggle(*panel);
  EXPECT_EQ(look(*panel), "Chimes OFF");
  EXPECT_EQ(read_file(file()),
            R"({"interval": "30", "start": "07:00", "end": "17:00", "enabled": false})");
  panel.reset();
  root.call({"destroy", ".settings"});

  write_file(file(), R"({"enabled": {}})");
  auto [off, off_printed] = load();
  EXPECT_EQ(look(*off), "Chimes OFF");
  toggle(*off);
  EXPECT_EQ(look(*off), "Chimes ON");
  EXPECT_EQ(read_file(file()), kInitial);
}

TEST_F(SettingsFileTest, AnyEntryTextLoadsBackIdentical) {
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
    root.call({"destroy", ".settings"});
  }
  const std::string written = read_file(file());
  EXPECT_EQ(written.find('\n'), std::string::npos);
  EXPECT_TRUE(std::all_of(written.begin(), written.end(), [](char c) {
    return c >= 0x20 && c < 0x7f;
  })) << written;
  EXPECT_NE(written.find(R"(\ud83d\ude00)"), std::string::npos) << written;
  auto [panel, printed] = load();
  EXPECT_EQ(printed, "");
  EXPECT_EQ(panel->interval_var.get(), texts[0]);
  EXPECT_EQ(panel->start_var.get(), texts[1]);
  EXPECT_EQ(panel->end_var.get(), texts[2] + texts[3]);
  save(*panel);
  EXPECT_EQ(read_file(file()), written);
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
    EXPECT_EQ(printed.rfind("Could not load settings: ", 0), 0u) << printed;
    EXPECT_EQ(std::count(printed.begin(), printed.end(), '\n'), 1) << printed;
    EXPECT_EQ(panel->interval_var.get(), "30");
    EXPECT_EQ(look(*panel), "Chimes ON");
    EXPECT_EQ(read_file(file()), stored) << "a bad file is left alone until the next save";
    save(*panel);
    EXPECT_EQ(read_file(file()), kInitial);
    panel.reset();
    root.call({"destroy", ".settings"});
  }
}

TEST_F(SettingsFileTest, ADirectoryInPlaceOfTheFileFailsLoadAndSaveButNotTheToggle) {
  fs::create_directory(file());
  auto [panel, printed] = load();
  EXPECT_EQ(printed.rfind("Could not load settings: ", 0), 0u) << printed;
  const std::string toggled = toggle(*panel);
  EXPECT_EQ(toggled.rfind("Could not save settings: ", 0), 0u) << toggled;
  EXPECT_EQ(look(*panel), "Chimes OFF");
  EXPECT_EQ(save(*panel).rfind("Could not save settings: ", 0), 0u);
  EXPECT_TRUE(fs::is_directory(file()));
  EXPECT_EQ(folder_entries(folder.path()), std::vector<std::string>{"clock_settings.json"});
}

// Runs `body` in a child process, for limits that would otherwise bind the whole test.
int in_child(const std::function<int()>& body) {
  const pid_t pid = fork();
  if (pid == 0) _exit(body());
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST_F(SettingsFileTest, AWriteThatFailsMidwayLeavesTheOldFileWhole) {
  const std::string old_text = kInitial;
  write_file(file(), old_text);
  const std::string new_text = kLonger;
  const int status = in_child([&] {
    signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{40, 40};  // the new text is longer than this
    setrlimit(RLIMIT_FSIZE, &limit);
    try {
      replace_settings_file(file(), new_text);
    } catch (const std::runtime_error& error) {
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
  std::mt19937 random(11);
  std::uniform_int_distribution<int> delay_us(0, 3000);
  for (int round = 0; round < 40; ++round) {
    const pid_t pid = fork();
    if (pid == 0) {
      for (int i = 0;; ++i) replace_settings_file(file(), texts[i % 2]);
    }
    std::this_thread::sleep_for(std::chrono::microseconds(delay_us(random)));
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    if (!fs::exists(file())) continue;
    const std::string left = read_file(file());
    EXPECT_TRUE(left == texts[0] || left == texts[1]) << "round " << round << ": " << left;
  }
}

}  // namespace
