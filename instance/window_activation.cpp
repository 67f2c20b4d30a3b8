// SPDX-License-Identifier: MIT
#include "instance/window_activation.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

constexpr const char* kWindowClass = "Tolvane";

// Another client's window can vanish between two requests about it.
int ignore_error(Display*, XErrorEvent*) {
  return 0;
}

// A property of 32-bit items of `type`, as Xlib hands them out (one long each).
std::vector<unsigned long> property(Display* display, Window window, const char* name, Atom type) {
  Atom got = None;
  int format = 0;
  unsigned long items = 0, after = 0;
  unsigned char* data = nullptr;
  std::vector<unsigned long> values;
  if (XGetWindowProperty(display, window, XInternAtom(display, name, False), 0, 4096, False, type,
                         &got, &format, &items, &after, &data) == Success &&
      got == type && format == 32) {
    const auto* longs = reinterpret_cast<unsigned long*>(data);
    values.assign(longs, longs + items);
  }
  if (data) XFree(data);
  return values;
}

bool has_class(Display* display, Window window) {
  XClassHint hint{};
  if (!XGetClassHint(display, window, &hint)) return false;
  const bool same = std::strcmp(hint.res_class, kWindowClass) == 0;
  XFree(hint.res_name);
  XFree(hint.res_class);
  return same;
}

bool on_this_host(Display* display, Window window) {
  char host[HOST_NAME_MAX + 1] = {};
  ::gethostname(host, sizeof host - 1);
  XTextProperty machine{};
  if (!XGetWMClientMachine(display, window, &machine)) return false;
  const bool same =
      machine.value && std::string(reinterpret_cast<char*>(machine.value), machine.nitems) == host;
  XFree(machine.value);
  return same;
}

// The top-level windows of every client: first the window manager's list, since a reparenting
// window manager puts each inside a frame of its own, then the root's children, which are the
// clients' own where no window manager runs.
std::vector<unsigned long> client_windows(Display* display, Window root) {
  auto clients = property(display, root, "_NET_CLIENT_LIST", XA_WINDOW);
  Window root_return, parent_return;
  Window* children = nullptr;
  unsigned int count = 0;
  XQueryTree(display, root, &root_return, &parent_return, &children, &count);
  clients.insert(clients.end(), children, children + count);
  if (children) XFree(children);
  return clients;
}

// Whether a window manager runs: one has announced itself on the root window, as EWMH asks, and
// the window it named still says so (a window manager that ended may leave the root's word).
bool window_manager_runs(Display* display, Window root) {
  const auto check = property(display, root, "_NET_SUPPORTING_WM_CHECK", XA_WINDOW);
  return check.size() == 1 &&
         property(display, check[0], "_NET_SUPPORTING_WM_CHECK", XA_WINDOW) == check;
}

// The time of the user's request, so that focus-stealing prevention lets the activation
// through: the launch's own where the desktop started this program (its startup id ends in
// "_TIME" and the X server time of the click), else the X server's time now.
Time request_time(Display* display, Window root) {
  if (const char* id = std::getenv("DESKTOP_STARTUP_ID")) {
    if (const char* time = std::strstr(id, "_TIME")) {
      char* end = nullptr;
      const unsigned long value = std::strtoul(time + 5, &end, 10);
      if (end != time + 5 && *end == '\0') return value;
    }
  }
  // A property change on a window of one's own comes back with the server's time.
  const Window probe = XCreateSimpleWindow(display, root, 0, 0, 1, 1, 0, 0, 0);
  XSelectInput(display, probe, PropertyChangeMask);
  const Atom atom = XInternAtom(display, "_TOLVANE_TIME", False);
  XChangeProperty(display, probe, atom, XA_STRING, 8, PropModeAppend, nullptr, 0);
  XEvent event{};
  XWindowEvent(display, probe, PropertyChangeMask, &event);
  XDestroyWindow(display, probe);
  return event.xproperty.time;
}

}  // namespace

bool activate_window(pid_t owner) {
  const std::unique_ptr<Display, int (*)(Display*)> display(XOpenDisplay(nullptr), XCloseDisplay);
  if (!display) return false;
  const auto previous = XSetErrorHandler(ignore_error);
  const Window root = DefaultRootWindow(display.get());
  std::optional<Window> found;
  for (const Window window : client_windows(display.get(), root)) {
    const auto pid = property(display.get(), window, "_NET_WM_PID", XA_CARDINAL);
    if (pid.size() == 1 && static_cast<pid_t>(pid[0]) == owner &&
        has_class(display.get(), window) && on_this_host(display.get(), window)) {
      found = window;
      break;
    }
  }
  if (found) {
    // Without a window manager nobody answers the request, so the window is raised directly.
    if (!window_manager_runs(display.get(), root)) {
      XMapRaised(display.get(), *found);
    }
    // Source 2: the request comes from the user's own doing, a second start.
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = *found;
    event.xclient.message_type = XInternAtom(display.get(), "_NET_ACTIVE_WINDOW", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = 2;
    event.xclient.data.l[1] = static_cast<long>(request_time(display.get(), root));
    XSendEvent(display.get(), root, False, SubstructureRedirectMask | SubstructureNotifyMask,
               &event);
    XSync(display.get(), False);
  }
  XSetErrorHandler(previous);
  return found.has_value();
}
