// SPDX-License-Identifier: MIT
#include "tk/window_activation.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <memory>
#include <optional>

namespace tk {
namespace {

// Another client's window can vanish between two requests about it.
int ignore_error(Display*, XErrorEvent*) {
  // Returning is enough to carry on; Xlib's default handler would end the process.
  return 0;
}

std::optional<pid_t> owner(Display* display, Window window, Atom pid_atom) {
  Atom type = None;
  int format = 0;
  unsigned long items = 0, after = 0;
  unsigned char* data = nullptr;
  // The length of 1 counts 32-bit units, so at most one number is fetched.
  if (XGetWindowProperty(display, window, pid_atom, 0, 1, False, XA_CARDINAL, &type, &format,
                         &items, &after, &data) != Success) {
    return std::nullopt;
  }
  std::optional<pid_t> pid;
  // A window without the property still yields Success, but with type None and no items, so the
  // reply itself has to be checked.
  if (type == XA_CARDINAL && format == 32 && items == 1) {
    // Xlib hands out format 32 items as longs, even where a long has 64 bits.
    pid = static_cast<pid_t>(*reinterpret_cast<long*>(data));
  }
  if (data) XFree(data);
  return pid;
}

bool has_class(Display* display, Window window, const std::string& wm_class) {
  XClassHint hint{};
  if (!XGetClassHint(display, window, &hint)) return false;
  // Only the class half of the hint counts, compared exactly and with case; the instance name is
  // merely freed.
  const bool same = wm_class == hint.res_class;
  XFree(hint.res_name);
  XFree(hint.res_class);
  return same;
}

}  // namespace

bool activate_window(const std::string& wm_class, const std::function<bool(pid_t)>& owns) {
  const std::unique_ptr<Display, int (*)(Display*)> display(XOpenDisplay(nullptr), XCloseDisplay);
  if (!display) return false;
  // The handler is one per process, not per display, so the previous one is kept and put back
  // before returning.
  const auto previous = XSetErrorHandler(ignore_error);
  const Window root = DefaultRootWindow(display.get());
  const Atom pid_atom = XInternAtom(display.get(), "_NET_WM_PID", False);
  Window root_return, parent_return;
  Window* children = nullptr;
  unsigned int count = 0;
  XQueryTree(display.get(), root, &root_return, &parent_return, &children, &count);
  std::optional<Window> found;
  // The first match ends the search. A failed query leaves `count` at zero, and the loop does not
  // run.
  for (unsigned int i = 0; i < count && !found; ++i) {
    if (!has_class(display.get(), children[i], wm_class)) continue;
    // `owns` is asked only about windows that have the right class and a readable process id.
    const auto pid = owner(display.get(), children[i], pid_atom);
    if (pid && owns(*pid)) found = children[i];
  }
  if (children) XFree(children);
  if (found) {
    // Source 2: the request comes from the user's own doing, a second start.
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = *found;
    event.xclient.message_type = XInternAtom(display.get(), "_NET_ACTIVE_WINDOW", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = 2;
    event.xclient.data.l[1] = CurrentTime;
    // The event goes to the root window with the masks a window manager listens on, while its
    // `window` field names the one to raise.
    XSendEvent(display.get(), root, False, SubstructureRedirectMask | SubstructureNotifyMask,
               &event);
    // Waits until the server has handled the requests, so that a late error still meets
    // ignore_error and not the restored handler.
    XSync(display.get(), False);
  }
  XSetErrorHandler(previous);
  return found.has_value();
}

}  // namespace tk
