// SPDX-License-Identifier: MIT
#include "tk/main_window.h"

#include <X11/Xatom.h>
#include <tcl.h>
#include <tk.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <vector>

#include "messages/standard_streams.h"
#include "tk/notifier.h"

namespace tk {
namespace {

// Tk names the application and its window class after argv0, capitalising the class.
constexpr const char* kAppName = "tolvane";
constexpr const char* kBackgroundErrorCommand = "::tolvane_background_error";

Tcl_Obj* hold(Tcl_Obj* obj) {
  Tcl_IncrRefCount(obj);
  return obj;
}

// Without a handler of our own, an error in the event loop opens Tk's modal error dialog,
// which nobody sees on a headless display.
int print_background_error(ClientData, Tcl_Interp*, int objc, Tcl_Obj* const objv[]) {
  print_line(STDERR_FILENO,
             std::string(kAppName) + ": " + (objc > 1 ? Tcl_GetString(objv[1]) : "unknown error"));
  return TCL_OK;
}

int run_action(ClientData data, Tcl_Interp* interp, int, Tcl_Obj* const[]) {
  // No C++ exception may unwind through Tcl's C frames.
  try {
    (*static_cast<std::function<void()>*>(data))();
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
  Tk_Window main = Tk_MainWindow(window.interp());
  Tk_DeleteEventHandler(main, StructureNotifyMask, mark_owner_once_mapped, data);
  const Window wrapper = std::stoul(window.call({"wm", "frame", "."}), nullptr, 16);
  const long pid = getpid();
  Display* display = Tk_Display(main);
  XChangeProperty(display, wrapper, XInternAtom(display, "_NET_WM_PID", False), XA_CARDINAL, 32,
                  PropModeReplace, reinterpret_cast<const unsigned char*>(&pid), 1);
}

}  // namespace

Word::Word(const char* text) : obj_(hold(Tcl_NewStringObj(text, -1))) {}
Word::Word(const std::string& text)
    : obj_(hold(Tcl_NewStringObj(text.data(), static_cast<int>(text.size())))) {}
Word::Word(int number) : obj_(hold(Tcl_NewIntObj(number))) {}
Word::Word(double number) : obj_(hold(Tcl_NewDoubleObj(number))) {}
Word::~Word() {
  Tcl_DecrRefCount(obj_);
}

MainWindow::MainWindow() {
  use_polling_notifier();
  // Xlib's input method parses the locale's whole Compose table each time Tk opens it: 30 ms
  // of start-up and 0.7 MiB for entries that take digits and a colon. With an empty table a
  // Compose key sequence types nothing in them; every other key types as before.
  setenv("XCOMPOSEFILE", "/dev/null", 1);
  Tcl_FindExecutable(nullptr);
  interp_ = Tcl_CreateInterp();
  try {
    // Tk also parses wish options out of a variable "argv"; we never set one.
    if (!Tcl_SetVar2(interp_, "argv0", nullptr, kAppName, TCL_GLOBAL_ONLY | TCL_LEAVE_ERR_MSG) ||
        Tcl_Init(interp_) != TCL_OK || Tk_Init(interp_) != TCL_OK) {
      throw Error(Tcl_GetStringResult(interp_));
    }
    // Tk registers every interpreter on the display, where any client of it may "send" it a
    // script to run. The clock talks to no other program: without its send command the
    // interpreter is no longer registered.
    call({"rename", "send", ""});
    utf8_ = Tcl_GetEncoding(interp_, "utf-8");
    if (!utf8_) throw Error(Tcl_GetStringResult(interp_));
    Tcl_CreateObjCommand(interp_, kBackgroundErrorCommand, print_background_error, nullptr,
                         nullptr);
    call({"interp", "bgerror", "", kBackgroundErrorCommand});
    // Return and the keypad's Enter press the focused button, as Space does.
    for (const char* key : {"<Key-Return>", "<Key-KP_Enter>"}) {
      call({"bind", "Button", key, "tk::ButtonInvoke %W"});
    }
    char host[HOST_NAME_MAX + 1] = {};
    if (gethostname(host, sizeof host - 1) == 0) call({"wm", "client", ".", host});
    Tk_CreateEventHandler(Tk_MainWindow(interp_), StructureNotifyMask, mark_owner_once_mapped,
                          this);
  } catch (...) {
    if (utf8_) Tcl_FreeEncoding(utf8_);
    Tcl_DeleteInterp(interp_);
    throw;
  }
}

MainWindow::~MainWindow() {
  Tcl_DeleteInterp(interp_);
}

std::string MainWindow::call(std::initializer_list<Word> words) {
  std::vector<Tcl_Obj*> objv;
  objv.reserve(words.size());
  for (const Word& word : words) objv.push_back(word.obj());
  if (Tcl_EvalObjv(interp_, static_cast<int>(objv.size()), objv.data(), TCL_EVAL_GLOBAL) !=
      TCL_OK) {
    throw Error(Tcl_GetStringResult(interp_));
  }
  return Tcl_GetStringResult(interp_);
}

void MainWindow::define(const std::string& name, std::function<void()> action) {
  actions_.push_back(std::move(action));
  Tcl_CreateObjCommand(interp_, name.c_str(), run_action, &actions_.back(), nullptr);
}

void MainWindow::run() {
  Tk_MainLoop();
}

void MainWindow::on_display_lost(std::function<void()> action) {
  static std::function<void()> on_lost;
  static XIOErrorHandler report = nullptr;
  on_lost = std::move(action);
  const XIOErrorHandler previous = XSetIOErrorHandler([](Display* display) -> int {
    // Xlib's report says why the connection broke from errno.
    const int why = errno;
    try {
      on_lost();
    } catch (...) {
      // Xlib ends the program next whatever happens here; its report is the one that counts.
    }
    errno = why;
    return report(display);
  });
  if (!report) report = previous;
}

void MainWindow::draw_now() {
  Tcl_DoOneEvent(TCL_IDLE_EVENTS | TCL_DONT_WAIT);
}

void MainWindow::run_callback(const std::function<void()>& callback) {
  const auto report = [this](const char* message) {
    Tcl_SetObjResult(interp_, Tcl_NewStringObj(message, -1));
    Tcl_BackgroundException(interp_, TCL_ERROR);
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
