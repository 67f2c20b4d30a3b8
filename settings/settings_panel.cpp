// SPDX-License-Identifier: MIT
#include "settings/settings_panel.h"

#include <unistd.h>

#include <set>

#include "messages/standard_streams.h"
#include "settings/entry_text.h"
#include "settings/json_text.h"
#include "settings/settings_storage.h"

namespace {

constexpr const char* kBackground = "gray15";
constexpr const char* kFont = "Helvetica 11";
constexpr const char* kIntervalMessage = "Interval must be a whole number of minutes.";
constexpr const char* kTimesMessage = "Times must be in HH:MM format.";

}  // namespace

// The entry variables start from StoredSettings{}, so without a file to load the entries show 30,
// 07:00 and 17:00. _toggle_command is defined before the body runs because the button that
// _build() creates needs its name.
SettingsPanel::SettingsPanel(tk::MainWindow& parent, std::optional<std::filesystem::path> file,
                             std::optional<std::filesystem::path> defaults)
    : interval_var(parent, "tolvane_interval", StoredSettings{}.interval),
      start_var(parent, "tolvane_start", StoredSettings{}.start),
      end_var(parent, "tolvane_end", StoredSettings{}.end),
      status_var(parent, "tolvane_status", ""),
      _root(parent),
      _file(std::move(file)),
      _defaults(std::move(defaults)),
      _frame(parent, {"frame", frame, "-background", kBackground}),
      _toggle_command(parent.define("tolvane_toggle", [this] { _toggle(); })) {
  _build();
  // What the entries mean is worked out once after each change, not at every tick: a text
  // pasted into an entry may be megabytes long.
  for (tk::TextVar* var : {&interval_var, &start_var, &end_var}) {
    // The old judgement goes before the callback runs, so a callback that asks for schedule() gets
    // one worked out from the new text.
    var->on_write([this] {
      _judged.reset();
      if (_schedule_changed) _schedule_changed();
    });
  }
  // Loading comes last because it ends in _show_look(), which configures the button that _build()
  // has to create first.
  _load();
}

void SettingsPanel::_build() {
  // Creation order is also the order in which Tab moves the focus.
  const auto label = [this](const char* name, const char* text) {
    const std::string path = frame + "." + name;
    _root.call({"label", path, "-text", text, "-background", kBackground, "-foreground", "white",
                "-font", kFont});
    return path;
  };
  const auto entry = [this](const char* name, const tk::TextVar& var) {
    const std::string path = frame + "." + name;
    // Every option that holds a script is given, so that no X resource can put one in.
    _root.call({"entry", path, "-textvariable", var.name(), "-width", 5, "-font", kFont,
                "-validate", "none", "-validatecommand", "", "-invalidcommand", "",
                "-xscrollcommand", ""});
    return path;
  };

  _root.call({"grid", label("every", "Chime every"), "-row", 0, "-column", 0, "-padx", "10 4",
              "-pady", 10, "-sticky", "e"});
  _root.call({"grid", entry("interval", interval_var), "-row", 0, "-column", 1, "-padx", 4});
  _root.call({"grid", label("minutes", "minutes"), "-row", 0, "-column", 2, "-padx", "4 20",
              "-sticky", "w"});
  _root.call({"grid", label("between", "Between"), "-row", 0, "-column", 3, "-padx", "10 4",
              "-sticky", "e"});
  _root.call({"grid", entry("start", start_var), "-row", 0, "-column", 4, "-padx", 4});
  _root.call({"grid", label("and", "and"), "-row", 0, "-column", 5, "-padx", 4});
  _root.call({"grid", entry("end", end_var), "-row", 0, "-column", 6, "-padx", 4});
  _root.call({"grid", label("format", "(HH:MM)"), "-row", 0, "-column", 7, "-padx", "4 10",
              "-sticky", "w"});

  _root.call({"button", toggle_btn, "-font", kFont, "-foreground", "black", "-relief", "flat",
              "-padx", 8, "-pady", 2, "-command", _toggle_command.name()});
  // The button was created without text or background; this gives it both, from _enabled as it
  // stands before any file is read.
  _show_look();
  _root.call({"grid", toggle_btn, "-row", 0, "-column", 8, "-padx", "10 10"});

  const std::string status = frame + ".status";
  _root.call({"label", status, "-textvariable", status_var.name(), "-background", kBackground,
              "-foreground", "yellow", "-font", "Helvetica 10"});
  // The span of 8 covers columns 0 to 7, so the message sits under the labels and entries and not
  // under the button in column 8.
  _root.call({"grid", status, "-row", 1, "-column", 0, "-columnspan", 8, "-pady", "0 6"});
}

void SettingsPanel::_show_look() {
  // _enabled holds whatever JSON value the file stored, of any type, so it is read through
  // truth_value() and not as a bool.
  if (truth_value(_enabled)) {
    _root.call({toggle_btn, "configure", "-text", "Chimes ON", "-background", "green1"});
  } else {
    _root.call({toggle_btn, "configure", "-text", "Chimes OFF", "-background", "gray40"});
  }
}

void SettingsPanel::on_schedule_change(std::function<void()> action) {
  _schedule_changed = std::move(action);
}

// The first click replaces a stored value of any type with a plain true or false, which is what
// the file then gets. The callback runs after the flip, so it already sees the new state. _judged
// stays, since it depends on the entries alone.
void SettingsPanel::_toggle() {
  _enabled = !truth_value(_enabled);
  if (_schedule_changed) _schedule_changed();
  _show_look();
  _save();
}

void SettingsPanel::_load() {
  const auto& file = _settings_path();
  if (file) remove_leftover_saves(*file);
  bool own_file = false;
  try {
    std::optional<std::string> text;
    if (file) {
      // Set before the read, so that an exception from the read itself counts against the user's
      // own file.
      own_file = true;
      text = read_settings_file(*file);
    }
    if (!text && _defaults) {
      // Cleared before the defaults are read: a failure there must neither stop later saves nor
      // have the user's file kept under another name.
      own_file = false;
      text = read_settings_file(*_defaults, Owner::kRootOrUser);
    }
    if (!text) return;
    // Parsing finishes before any variable is set, so text that cannot be parsed leaves all the
    // entries at their initial values.
    const StoredSettings stored = stored_settings(parse_settings(*text));
    interval_var.set(stored.interval);
    start_var.set(stored.start);
    end_var.set(stored.end);
    _enabled = stored.enabled;
    _saved = stored;
    _show_look();
  } catch (const UnreadableFile& error) {
    std::string line = std::string("Could not load settings: ") + error.what();
    if (own_file) {
      // From here on _save() stops before writing, so a file that could not be read is not
      // overwritten in this run.
      _left_as_it_was = "it could not be read at start: " + error.reason();
      line += " (left as it is until the next start)";
    }
    print_line(STDOUT_FILENO, line);
  } catch (const std::exception& error) {
    // Here the file was read but its content failed, in parsing for instance. The attempt to keep
    // a copy is made while this line is being built, and its outcome is appended.
    print_line(STDOUT_FILENO,
               "Could not load settings: " +
                   (error.what() + (own_file ? _keep_unloadable_file() : std::string())));
  }
}

// The next save replaces the file whose content could not be loaded, so it is kept under
// another name first; what the load line adds about it. A file that cannot be kept is not
// replaced in this run.
std::string SettingsPanel::_keep_unloadable_file() {
  // Reached only with own_file set, which _load() does only where there is a path, so the
  // dereference needs no check.
  try {
    const auto kept = keep_unloadable(*_settings_path());
    return kept ? " (kept as " + kept->string() + ")" : "";
  } catch (const std::exception& error) {
    _left_as_it_was = std::string("no copy of it could be kept at start: ") + error.what();
    return std::string(" (and could not be kept: ") + error.what() +
           "; left as it is until the next start)";
  }
}

void SettingsPanel::_save() {
  const auto& file = _settings_path();
  if (!file) return;
  if (_left_as_it_was) {
    print_line(STDOUT_FILENO, "Could not save settings: " + file->string() +
                                  ": left as it was, since " + *_left_as_it_was);
    return;
  }
  struct Entry {
    const char* name;
    std::string text;
    // Refers into _saved, so _saved may be assigned only after the loop below has finished with
    // the entries.
    const std::string& saved;
  };
  Entry entries[] = {{"interval", interval_var.get(), _saved.interval},
                     {"start time", start_var.get(), _saved.start},
                     {"end time", end_var.get(), _saved.end}};
  // An entry too long for the file keeps its last saved text there, the longest first, so
  // that the toggle and the other entries are saved.
  std::string text;
  std::set<std::string> held_back;
  // Each pass puts back one entry, so it ends after at most four. If texts of 2, 9000 and 5 bytes
  // are too much together, the start time returns to its saved text first; if the result fits, the
  // new interval and end time are still written.
  for (;;) {
    text = settings_text(entries[0].text, entries[1].text, entries[2].text, _enabled);
    if (text.size() <= kMaxSettingsBytes) break;
    Entry* longest = nullptr;
    for (Entry& entry : entries) {
      // An entry already put back is skipped, since its saved text might still be the longest and
      // would be chosen again without end. Of two equally long entries the earlier is taken.
      if (!held_back.contains(entry.name) &&
          (!longest || entry.text.size() > longest->text.size())) {
        longest = &entry;
      }
    }
    if (!longest) break;
    longest->text = longest->saved;
    held_back.insert(longest->name);
  }
  for (const std::string& name : held_back) {
    // A name already held back at the previous save is not reported again; once it has fitted in
    // between, it is.
    if (_held_back.contains(name)) continue;
    print_line(STDOUT_FILENO, "Could not save settings: the " + name +
                                  " is too long for the settings file, which keeps its last "
                                  "saved text");
  }
  _held_back = std::move(held_back);
  try {
    replace_settings_file(*file, text);
    // Assigned only once the file is replaced, so after a failure _saved still holds the earlier
    // texts. For an entry held back it records what the file has, not what the entry shows.
    _saved = {entries[0].text, entries[1].text, entries[2].text, _enabled};
  } catch (const std::exception& error) {
    print_line(STDOUT_FILENO, std::string("Could not save settings: ") + error.what());
  }
}

// Setting the variable makes Tk lay the label out anew, so an unchanged text is left alone.
void SettingsPanel::_show_status(const std::string& message) {
  if (status_var.get() != message) status_var.set(message);
}

// The interval is judged first, so "abc" with a start of "25:00" gives only the interval message.
// A start of "24:00" parses as two numbers but fails the range check and gives the times message.
// The order of start and end is not checked here.
SettingsPanel::Judged SettingsPanel::_judge() const {
  const auto interval = parse_interval(interval_var.get());
  if (!interval) return {std::nullopt, kIntervalMessage};
  // The end time is read only once the start time gave two numbers; ranges come after both.
  const auto start = parse_clock_reading(start_var.get());
  const auto end = start ? parse_clock_reading(end_var.get()) : std::nullopt;
  const auto start_time = start ? to_time_of_day(*start) : std::nullopt;
  const auto end_time = end ? to_time_of_day(*end) : std::nullopt;
  if (!start_time || !end_time) return {std::nullopt, kTimesMessage};
  return {ChimeSchedule{*interval, *start_time, *end_time}, ""};
}

// The reference holds until the next write to one of the three entry variables, which resets
// _judged.
const SettingsPanel::Judged& SettingsPanel::_judgement() const {
  if (!_judged) _judged = _judge();
  return *_judged;
}

// While chimes are off this returns before touching the status line, which keeps its last message.
std::optional<ChimeSchedule> SettingsPanel::get_settings() {
  if (!truth_value(_enabled)) return std::nullopt;
  const Judged& judged = _judgement();
  _show_status(judged.message);
  return judged.schedule;
}

// Gives the same answer as get_settings() but leaves the status line alone, so it can be const.
std::optional<ChimeSchedule> SettingsPanel::schedule() const {
  if (!truth_value(_enabled)) return std::nullopt;
  return _judgement().schedule;
}
