#pragma once

#include <optional>
#include <string>

#include "settings/chime_schedule.h"
#include "settings/truth_value.h"
#include "tk/main_window.h"
#include "tk/text_var.h"

// The strip of settings at the top of the window: the interval, the daily start and end
// times, the chimes on/off button and a status line that says what is wrong with them.
class SettingsPanel {
 public:
  explicit SettingsPanel(tk::MainWindow& parent);
  SettingsPanel(const SettingsPanel&) = delete;
  SettingsPanel& operator=(const SettingsPanel&) = delete;

  // The schedule the entries give while chimes are on. While they are on, also shows what
  // is wrong with the entries in the status line, or clears it.
  std::optional<ChimeSchedule> get_settings();

  const std::string frame = ".settings";
  const std::string toggle_btn = ".settings.toggle";
  tk::TextVar interval_var;
  tk::TextVar start_var;
  tk::TextVar end_var;
  tk::TextVar status_var;

 private:
  void _build();
  void _toggle();
  void show_look();

  tk::MainWindow& root_;
  Json _enabled = true;
};
