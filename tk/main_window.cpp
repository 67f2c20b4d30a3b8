// SPDX-License-Identifier: MIT
#include "tk/main_window.h"

#include <X11/Xatom.h>
#include <tcl.h>
#include <tk.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "messages/standard_streams.h"
#include "tk/interpreter.h"
#include "tk/notifier.h"

namespace tk {
namespace {

// The one main window of the process: Tcl's notifier, Xlib's handler for a lost display and
// the signals' pipe serve one event loop, so a second window at once is an error.
MainWindow* g_window = nullptr;

// Tk names the application and its window class after argv0, capitalising the class.
constexpr const char* kAppName = "tolvane";
constexpr const char* kBackgroundErrorCommand = "::tolvane_background_error";

// Tk reads every word of a canvas item's command as text, to find where its options begin, and
// Tcl makes a double's shortest digits at several times what to_chars takes for the same
// digits. Tcl writes an exponent outside this range; such numbers are left to Tcl.
Tcl_Obj* to_double_object(double value) {
  Tcl_Obj* object = Tcl_NewDoubleObj(value);
  const double size = std::fabs(value);
  if (value != 0 && !(size >= 1e-4 && size < 1e16)) return object;
  char text[32];
  auto [end, error] = std::to_chars(text, text + sizeof text - 2, value, std::chars_format::fixed);
  if (error != std::errc()) return object;
  if (std::find(text, end, '.') == end) {
    *end++ = '.';
    *end++ = '0';
  }
  const auto length = static_cast<int>(end - text);
  object->bytes = Tcl_Alloc(static_cast<unsigned>(length) + 1);
  std::memcpy(object->bytes, text, static_cast<std::size_t>(length));
  object->bytes[length] = '\0';
  object->length = length;
  return object;
}

// Without a handler of our own, an error in the event loop opens Tk's modal error dialog,
// which nobody sees on a headless display.
int print_background_error(ClientData, Tcl_Interp*, int objc, Tcl_Obj* const objv[]) {
  print_line(STDERR_FILENO,
             std::string(kAppName) + ": " + (objc > 1 ? Tcl_GetString(objv[1]) : "unknown error"));
  return TCL_OK;
}

}  // namespace

Tcl_Obj* to_object(const Word& word) {
  return std::visit(
      [](const auto& value) -> Tcl_Obj* {
        using Value = std::decay_t<decltype(value)>;
        if constexpr (std::is_same_v<Value, std::string_view>) {
          return Tcl_NewStringObj(value.data(), static_cast<int>(value.size()));
        } else if constexpr (std::is_same_v<Value, long long>) {
          return Tcl_NewWideIntObj(value);
        } else {
          return to_double_object(value);
        }
      },
      word.value());
}

std::string CommandWords::evaluate(Interpreter& tcl) const {
  if (Tcl_EvalObjv(tcl.interp, static_cast<int>(_words.size()), _words.data(), TCL_EVAL_GLOBAL) !=
      TCL_OK) {
    throw Error(Tcl_GetStringResult(tcl.interp));
  }
  return Tcl_GetStringResult(tcl.interp);
}

struct Command::Registration {
  Tcl_Interp* interp;
  Tcl_Command token;
  std::function<void()> action;
};

namespace {

int run_action(ClientData data, Tcl_Interp* interp, int, Tcl_Obj* const[]) {
  // No C++ exception may unwind through Tcl's C frames.
  try {
    static_cast<Command::Registration*>(data)->action();
    return TCL_OK;
  } catch (const std::exception& error) {
    Tcl_SetObjResult(interp, Tcl_NewStringObj(error.what(), -1));
  } catch (...) {
    Tcl_SetObjResult(interp, Tcl_NewStringObj("unknown C++ exception", -1));
  }
  return TCL_ERROR;
}

// Once Tk has made the top-level window's wrapper, which happens as it is first mapped, marks it
// with the process that owns it, for task managers and a window manager's "kill" of a hung
// client.
void mark_owner_once_mapped(ClientData data, XEvent* event) {
  if (event->type != MapNotify) return;
  auto& window = *static_cast<MainWindow*>(data);
  Tk_Window main = Tk_MainWindow(window.interpreter().interp);
  Tk_DeleteEventHandler(main, StructureNotifyMask, mark_owner_once_mapped, data);
  window.run_callback([&window, main] {
    const Window wrapper = std::stoul(window.call({"wm", "frame", "."}), nullptr, 16);
    const long pid = getpid();
    Display* display = Tk_Display(main);
    XChangeProperty(display, wrapper, XInternAtom(display, "_NET_WM_PID", False), XA_CARDINAL, 32,
                    PropModeReplace, reinterpret_cast<const unsigned char*>(&pid), 1);
  });
}

}  // namespace

Command::Command(MainWindow& window, std::string name, std::function<void()> action)
    : _name(std::move(name)),
      _registration(new Registration{window.interpreter().interp, nullptr, std::move(action)}) {
  // Tcl may delete the command first, with its interpreter or a script's rename.
  _registration->token = Tcl_CreateObjCommand(
      _registration->interp, _name.c_str(), run_action, _registration.get(),
      [](ClientData data) { static_cast<Registration*>(data)->token = nullptr; });
}

Command::~Command() {
  if (_registration->token) {
    Tcl_DeleteCommandFromToken(_registration->interp, _registration->token);
  }
}

Widget::Widget(MainWindow& window, std::initializer_list<Word> create)
    : _window(window), _path(window.call(create)) {}

Widget::~Widget() {
  // Gone already when the main window was destroyed first, as the close does.
  Tcl_Interp* interp = _window.interpreter().interp;
  Tk_Window main = Tk_MainWindow(interp);
  Tk_Window widget = main ? Tk_NameToWindow(interp, _path.c_str(), main) : nullptr;
  if (widget) Tk_DestroyWindow(widget);
  Tcl_ResetResult(interp);
}

MainWindow::MainWindow() : _tcl(std::make_unique<Interpreter>()) {
  if (g_window) throw Error("a main window exists already");
  use_polling_notifier();
  Tcl_FindExecutable(nullptr);
  Tcl_Interp* const interp = _tcl->interp = Tcl_CreateInterp();
  try {
    // Tk also parses wish options out of a variable "argv"; we never set one.
    if (!Tcl_SetVar2(interp, "argv0", nullptr, kAppName, TCL_GLOBAL_ONLY | TCL_LEAVE_ERR_MSG) ||
        Tcl_Init(interp) != TCL_OK || Tk_Init(interp) != TCL_OK) {
      throw Error(Tcl_GetStringResult(interp));
    }
    // Tk registers every interpreter on the display, where any client of it may "send" it a
    // script to run. The clock talks to no other program: without its send command the
    // interpreter is no longer registered.
    call({"rename", "send", ""});
    _tcl->utf8 = Tcl_GetEncoding(interp, "utf-8");
    if (!_tcl->utf8) throw Error(Tcl_GetStringResult(interp));
    Tcl_CreateObjCommand(interp, kBackgroundErrorCommand, print_background_error, nullptr, nullptr);
    call({"interp", "bgerror", "", kBackgroundErrorCommand});
    // Return and the keypad's Enter press the focused button, as Space does.
    for (const char* key : {"<Key-Return>", "<Key-KP_Enter>"}) {
      call({"bind", "Button", key, "tk::ButtonInvoke %W"});
    }
    char host[HOST_NAME_MAX + 1] = {};
    if (gethostname(host, sizeof host - 1) == 0) call({"wm", "client", ".", host});
    Tk_CreateEventHandler(Tk_MainWindow(interp), StructureNotifyMask, mark_owner_once_mapped, this);
  } catch (...) {
    if (_tcl->utf8) Tcl_FreeEncoding(_tcl->utf8);
    Tcl_DeleteInterp(interp);
    throw;
  }
  g_window = this;
}

MainWindow::~MainWindow() {
  if (_on_display_lost) XSetIOErrorHandler(_previous_io_handler);
  Tcl_FreeEncoding(_tcl->utf8);
  Tcl_DeleteInterp(_tcl->interp);
  g_window = nullptr;
}

std::string MainWindow::call(std::initializer_list<Word> words) {
  CommandWords command(words.size());
  for (const Word& word : words) command.add(to_object(word));
  return command.evaluate(*_tcl);
}

void MainWindow::run() {
  Tk_MainLoop();
}

void MainWindow::on_display_lost(std::function<void()> action) {
  if (!_on_display_lost) _previous_io_handler = XSetIOErrorHandler(report_display_lost);
  _on_display_lost = std::move(action);
}

// Xlib's own report takes two lines when the connection is reset rather than closed; this one
// takes one. Xlib ends the program with a failure status once the handler returns.
int MainWindow::report_display_lost(Display* display) {
  // errno says why the connection broke.
  const int why = errno;
  try {
    g_window->_on_display_lost();
  } catch (...) {
    // The program ends next whatever happens here; the report is what counts.
  }
  print_line(STDERR_FILENO, std::string(kAppName) + ": lost the connection to the display " +
                                DisplayString(display) +
                                (why != 0 ? std::string(": ") + std::strerror(why) : ""));
  return 0;
}

void MainWindow::draw_now() {
  Tcl_DoOneEvent(TCL_IDLE_EVENTS | TCL_DONT_WAIT);
}

void MainWindow::run_callback(const std::function<void()>& callback) {
  const auto report = [this](const char* message) {
    Tcl_SetObjResult(_tcl->interp, Tcl_NewStringObj(message, -1));
    Tcl_BackgroundException(_tcl->interp, TCL_ERROR);
  };
  try {
    callback();
  } catch (const std::exception& error) {
    report(error.what());
  } catch (...) {
    report("unknown C++ exception");
  }
}

}  // namespace tk
