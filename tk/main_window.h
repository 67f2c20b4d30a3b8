// SPDX-License-Identifier: MIT
#pragma once

#include <functional>
#include <initializer_list>
#include <list>
#include <stdexcept>
#include <string>

struct Tcl_Encoding_;
struct Tcl_Interp;
struct Tcl_Obj;

namespace tk {

// A Tcl or Tk failure, carrying Tcl's own message.
class Error : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// One word of a Tk command, held as its own Tcl object so that no text is ever parsed as script.
class Word {
 public:
  Word(const char* text);
  Word(const std::string& text);
  Word(int number);
  Word(double number);
  Word(const Word&) = delete;
  Word& operator=(const Word&) = delete;
  ~Word();

  Tcl_Obj* obj() const { return obj_; }

 private:
  Tcl_Obj* obj_;
};

// The Tcl interpreter with Tk loaded, and its main window ".". Creating it opens the display.
class MainWindow {
 public:
  MainWindow();
  MainWindow(const MainWindow&) = delete;
  MainWindow& operator=(const MainWindow&) = delete;
  ~MainWindow();

  // Runs one Tk command and returns its result.
  std::string call(std::initializer_list<Word> words);

  // Makes `action` callable from Tk as the command `name`, for a button or a window-manager
  // protocol. An exception it throws becomes a Tcl error, reported as a background error.
  void define(const std::string& name, std::function<void()> action);

  // Runs the event loop until the main window is destroyed.
  void run();

  // Runs `action` when the connection to the display is lost (the X server ended, a
  // logout), just before the program ends with Xlib's report of it and a failure status.
  // `action` must not use the display.
  void on_display_lost(std::function<void()> action);

  // Runs the drawing that Tk has put off until the event loop is idle, now, so that it goes to
  // the X server with the rest of the callback's requests in one flush. Unlike Tk's
  // `update idletasks` it does not wait for the X server to answer.
  void draw_now();

  // Runs a callback of the event loop that Tcl's C code calls, reporting whatever it throws
  // the way Tk reports any error in the event loop: no C++ exception may unwind through
  // Tcl's C frames.
  void run_callback(const std::function<void()>& callback);

  Tcl_Interp* interp() const { return interp_; }
  Tcl_Encoding_* utf8() const { return utf8_; }

 private:
  Tcl_Interp* interp_;
  Tcl_Encoding_* utf8_ = nullptr;
  std::list<std::function<void()>> actions_;
};

}  // namespace tk
