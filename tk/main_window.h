// SPDX-License-Identifier: MIT
#pragma once

#include <concepts>
#include <functional>
#include <initializer_list>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>

struct _XDisplay;

namespace tk {

// A Tcl or Tk failure, carrying Tcl's own message.
class Error : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// One word of a Tk command, passed to Tcl as an object of its own so that no text is ever
// parsed as script. A word lives only for the command it is part of.
class Word {
 public:
  Word(const char* text) : _value(std::string_view(text)) {}
  Word(const std::string& text) : _value(std::string_view(text)) {}
  template <std::integral Number>
  Word(Number number) : _value(static_cast<long long>(number)) {}
  Word(double number) : _value(number) {}
  Word(const Word&) = delete;
  Word& operator=(const Word&) = delete;

  const std::variant<std::string_view, long long, double>& value() const { return _value; }

 private:
  std::variant<std::string_view, long long, double> _value;
};

class MainWindow;

// A command that Tk can call, for a button or a window-manager protocol, registered for as
// long as the handle lives.
class [[nodiscard]] Command {
 public:
  Command(MainWindow& window, std::string name, std::function<void()> action);
  Command(const Command&) = delete;
  Command& operator=(const Command&) = delete;
  ~Command();

  const std::string& name() const { return _name; }

  // What Tcl calls the command with; only the Tk layer's own code sees inside.
  struct Registration;

 private:
  std::string _name;
  std::unique_ptr<Registration> _registration;
};

// A widget and its children, destroyed when the handle goes.
class Widget {
 public:
  // Runs `create`, a Tk command that makes the widget, such as {"frame", ".f", ...}.
  Widget(MainWindow& window, std::initializer_list<Word> create);
  Widget(const Widget&) = delete;
  Widget& operator=(const Widget&) = delete;
  ~Widget();

  const std::string& path() const { return _path; }

 private:
  MainWindow& _window;
  std::string _path;
};

// What Tcl itself holds for a window; only the Tk layer's own code sees inside.
struct Interpreter;

// The Tcl interpreter with Tk loaded, and its main window ".". Creating it opens the display.
// One exists at a time.
class MainWindow {
 public:
  MainWindow();
  MainWindow(const MainWindow&) = delete;
  MainWindow& operator=(const MainWindow&) = delete;
  ~MainWindow();

  // Runs one Tk command and returns its result.
  std::string call(std::initializer_list<Word> words);

  // Makes `action` callable from Tk as the command `name` while the handle lives. An
  // exception it throws becomes a Tcl error, reported as a background error.
  [[nodiscard]] Command define(const std::string& name, std::function<void()> action) {
    return Command(*this, name, std::move(action));
  }

  // Runs the event loop until the main window is destroyed.
  void run();

  // Runs `action` when the connection to the display is lost (the X server ended, a
  // logout), just before the program ends with a one-line report of it on standard error and
  // a failure status. `action` must not use the display.
  void on_display_lost(std::function<void()> action);

  // Runs the drawing that Tk has put off until the event loop is idle, now, so that it goes to
  // the X server with the rest of the callback's requests in one flush. Unlike Tk's
  // `update idletasks` it does not wait for the X server to answer.
  void draw_now();

  // Runs a callback of the event loop that Tcl's C code calls, reporting whatever it throws
  // the way Tk reports any error in the event loop: no C++ exception may unwind through
  // Tcl's C frames.
  void run_callback(const std::function<void()>& callback);

  Interpreter& interpreter() const { return *_tcl; }

 private:
  static int report_display_lost(_XDisplay* display);

  std::unique_ptr<Interpreter> _tcl;
  std::function<void()> _on_display_lost;
  int (*_previous_io_handler)(_XDisplay*) = nullptr;
};

}  // namespace tk
