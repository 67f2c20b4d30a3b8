// SPDX-License-Identifier: MIT
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>

#include "settings/chime_schedule.h"
#include "settings/settings_file.h"
#include "settings/truth_value.h"
#include "tk/main_window.h"
#include "tk/text_var.h"

// The strip of settings at the top of the window: the interval, the daily start and end
// times, the chimes on/off button and a status line that says what is wrong with them. The
// settings live in `file`; they are loaded once, here, and saved at every toggle and at the
// close. Where `file` does not exist yet, the settings start from `defaults`, a file that is
// only ever read. Without a file, nothing is saved.
class SettingsPanel {
 public:
  SettingsPanel(tk::MainWindow& parent, std::optional<std::filesystem::path> file,
                std::optional<std::filesystem::path> defaults = std::nullopt);
  SettingsPanel(const SettingsPanel&) = delete;
  SettingsPanel& operator=(const SettingsPanel&) = delete;

  // The schedule the entries give while chimes are on. While they are on, also shows what
  // is wrong with the entries in the status line, or clears it.
  std::optional<ChimeSchedule> get_settings();

  // The same schedule, leaving the status line alone.
  std::optional<ChimeSchedule> schedule() const;

  // Runs `action` whenever what the schedule says may have changed: at once at each toggle,
  // before the save, and at each edit of an entry.
  void on_schedule_change(std::function<void()> action);

  // Writes the four settings to the file; a failure is reported on standard output. An entry
  // too long for the file keeps its last saved text there, and says so once. A file that could
  // not be read at start, or not kept when its content could not be loaded, is never replaced
  // in this run: each save says so instead.
  void _save();

  const std::string frame = ".settings";
  const std::string toggle_btn = ".settings.toggle";
  tk::TextVar interval_var;
  tk::TextVar start_var;
  tk::TextVar end_var;
  tk::TextVar status_var;

 private:
  void _build();
  void _toggle();
  void _load();
  const std::optional<std::filesystem::path>& _settings_path() const { return _file; }
  std::string _keep_unloadable_file();
  void _show_look();
  void _show_status(const std::string& message);
  // What the entries give while chimes are on: the schedule, or the message that says what is
  // wrong with them.
  struct Judged {
    std::optional<ChimeSchedule> schedule;
    const char* message;
  };
  Judged _judge() const;
  // The judgement of the entries as they stand, worked out once after each change.
  const Judged& _judgement() const;

  tk::MainWindow& _root;
  const std::optional<std::filesystem::path> _file;
  const std::optional<std::filesystem::path> _defaults;
  Json _enabled = true;
  mutable std::optional<Judged> _judged;
  // What the file held after the last load or save, and the entries that were too long for it.
  StoredSettings _saved;
  // Why the file is not to be replaced in this run: what it holds is not known, or it could not
  // be kept before its place was taken. None while saves may replace it.
  std::optional<std::string> _left_as_it_was;
  std::set<std::string> _held_back;
  std::function<void()> _schedule_changed;
  const tk::Widget _frame;
  const tk::Command _toggle_command;
};
