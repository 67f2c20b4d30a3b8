// SPDX-License-Identifier: MIT
#include "tests/support/x_window.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

#include <algorithm>
#include <stdexcept>
#include <string>
#include <thread>

#include "tests/support/poll.h"

namespace {

// The code of the last X error, for the message of a request that failed.
int g_last_error = Success;

// Another client's window can vanish between two requests about it; Xlib's default handler
// would then end the test.
int ignore_error(Display*, XErrorEvent* error) {
  // Only the latest code is kept. get_image() puts it into words when a read fails.
  g_last_error = error->error_code;
  return 0;
}

}  // namespace

// An empty name passes null to XOpenDisplay, which then uses DISPLAY. The error handler is set for
// the whole process, not for this connection alone.
XWindowProbe::XWindowProbe(const std::string& display)
    : _display(XOpenDisplay(display.empty() ? nullptr : display.c_str())) {
  if (!_display) throw std::runtime_error("cannot open the X display");
  XSetErrorHandler(ignore_error);
}

XWindowProbe::~XWindowProbe() {
  XCloseDisplay(_display);
}

std::optional<unsigned long> XWindowProbe::find(const std::string& wm_class, bool viewable_only) {
  const auto found = all(wm_class, viewable_only);
  if (found.empty()) return std::nullopt;
  // With several matches this is the first in the order all() gives: the window manager's client
  // list, or the bottom of the stack without a window manager.
  return found.front();
}

namespace {

// The 32-bit items of a property of `type`, one long each as Xlib hands them out.
std::vector<unsigned long> property(Display* display, Window window, const char* name, Atom type) {
  Atom got = None;
  int format = 0;
  unsigned long items = 0, after = 0;
  unsigned char* data = nullptr;
  std::vector<unsigned long> values;
  // The call also returns Success when the property is missing or has another type, so type and
  // format are checked before the data is read. At most 4096 items are fetched, and a failed check
  // leaves the result empty.
  if (XGetWindowProperty(display, window, XInternAtom(display, name, False), 0, 4096, False, type,
                         &got, &format, &items, &after, &data) == Success &&
      got == type && format == 32) {
    // Xlib stores format 32 items as longs, which take 8 bytes each on 64-bit Linux, so reading
    // them as 32-bit integers would give wrong values.
    const auto* longs = reinterpret_cast<unsigned long*>(data);
    values.assign(longs, longs + items);
  }
  if (data) XFree(data);
  return values;
}

std::vector<unsigned long> root_children(Display* display) {
  Window root_return, parent_return;
  Window* children = nullptr;
  unsigned int count = 0;
  XQueryTree(display, DefaultRootWindow(display), &root_return, &parent_return, &children, &count);
  // If the query fails, children stays null and count 0, which makes an empty list.
  std::vector<unsigned long> windows(children, children + count);
  if (children) XFree(children);
  return windows;
}

// The child of the root that holds `window`: its frame under a reparenting window manager.
Window top_ancestor(Display* display, Window window) {
  // Climbs one parent at a time: for a client inside a frame it goes from client to frame, sees
  // that the frame's parent is the root and returns the frame. An unframed window is returned at
  // once. If a window vanishes on the way, the last one reached is returned.
  for (;;) {
    Window root_return, parent = None;
    Window* children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(display, window, &root_return, &parent, &children, &count)) return window;
    if (children) XFree(children);
    if (parent == root_return || parent == None) return window;
    window = parent;
  }
}

}  // namespace

std::vector<unsigned long> XWindowProbe::all(const std::string& wm_class, bool viewable_only) {
  // A window manager that reparents lists its clients; without one they are the root's children.
  const auto windows = window_manager_runs() ? property(_display, DefaultRootWindow(_display),
                                                        "_NET_CLIENT_LIST", XA_WINDOW)
                                             : root_children(_display);
  std::vector<unsigned long> found;
  for (const auto window : windows) {
    XClassHint hint{};
    // Windows without a class are passed over, as are those that vanished since the list was read.
    if (!XGetClassHint(_display, window, &hint)) continue;
    XWindowAttributes attributes{};
    const bool exists = XGetWindowAttributes(_display, window, &attributes) != 0;
    // The attributes count only if the second request succeeded too, since the window may go
    // between the two. The name is compared with the class part of WM_CLASS, not the instance
    // part. IsViewable needs every ancestor mapped as well, so a window in an unmapped frame does
    // not pass.
    if (exists && wm_class == hint.res_class &&
        (!viewable_only || attributes.map_state == IsViewable)) {
      found.push_back(window);
    }
    // Xlib allocated both strings, so they are freed whether or not the window matched.
    XFree(hint.res_name);
    XFree(hint.res_class);
  }
  return found;
}

bool XWindowProbe::window_manager_runs() {
  const auto check =
      property(_display, DefaultRootWindow(_display), "_NET_SUPPORTING_WM_CHECK", XA_WINDOW);
  // By the EWMH convention the root names a check window, and that window's own property names
  // itself. If a manager died and left the root property behind, its check window is gone, the
  // second read comes back empty and the comparison fails.
  return check.size() == 1 &&
         property(_display, check[0], "_NET_SUPPORTING_WM_CHECK", XA_WINDOW) == check;
}

std::optional<unsigned long> XWindowProbe::active_window() {
  const auto active =
      property(_display, DefaultRootWindow(_display), "_NET_ACTIVE_WINDOW", XA_WINDOW);
  // A property that holds None still has one item, so it yields 0, while a missing property yields
  // nullopt.
  if (active.size() != 1) return std::nullopt;
  return active[0];
}

// The property's type is the WM_STATE atom itself. The first item is the state: 0 withdrawn, 1
// normal, 3 iconic. A window without the property gives nullopt.
std::optional<long> XWindowProbe::wm_state(unsigned long window) {
  const Atom state = XInternAtom(_display, "WM_STATE", False);
  const auto values = property(_display, window, "WM_STATE", state);
  if (values.empty()) return std::nullopt;
  return static_cast<long>(values[0]);
}

// A focusable window covers the whole screen; the other kind is a single pixel that declines input
// focus. The window belongs to this probe's connection, so it goes when the probe is destroyed.
unsigned long XWindowProbe::open_window(const std::string& wm_class, bool focusable) {
  const int screen = DefaultScreen(_display);
  const unsigned width = focusable ? static_cast<unsigned>(DisplayWidth(_display, screen)) : 1;
  const unsigned height = focusable ? static_cast<unsigned>(DisplayHeight(_display, screen)) : 1;
  const Window window =
      XCreateSimpleWindow(_display, DefaultRootWindow(_display), 0, 0, width, height, 0, 0, 0);
  // XClassHint wants writable strings, hence the copy, which serves as both instance and class
  // name.
  std::string name = wm_class;
  XClassHint hint{name.data(), name.data()};
  XSetClassHint(_display, window, &hint);
  XWMHints hints{};
  hints.flags = InputHint;
  hints.input = focusable ? True : False;
  XSetWMHints(_display, window, &hints);
  // The class and hints are set before mapping because a window manager reads them when it handles
  // the map request.
  XMapRaised(_display, window);
  XSync(_display, False);
  return window;
}

void XWindowProbe::iconify(unsigned long window) {
  // This sends the window manager a request, so it takes effect only where one runs. The sync
  // below ensures that the server has the request, not that the manager has acted on it.
  XIconifyWindow(_display, window, DefaultScreen(_display));
  XSync(_display, False);
}

void XWindowProbe::unmap(unsigned long window) {
  XUnmapWindow(_display, window);
  XSync(_display, False);
}

bool XWindowProbe::stacked_above(unsigned long upper, unsigned long lower) {
  const auto stack = root_children(_display);  // bottom first
  const auto at = [&](unsigned long window) {
    // Frames are compared, not clients, because only the root's children appear in the stack. With
    // the stack {A, B, C}, C is at 2 and A at 0, so C is above A. Both windows must exist, since
    // one that is not found gets the index past the top.
    return std::find(stack.begin(), stack.end(), top_ancestor(_display, window)) - stack.begin();
  };
  return at(upper) > at(lower);
}

std::optional<unsigned long> XWindowProbe::wait_viewable(const std::string& wm_class,
                                                         std::chrono::milliseconds timeout) {
  std::optional<unsigned long> window;
  // Each look overwrites `window`, so the caller gets what the last look found, or nullopt on
  // timeout.
  poll_until([&] { return (window = find(wm_class, true)).has_value(); }, timeout);
  return window;
}

bool XWindowProbe::exists(const std::string& wm_class) {
  return find(wm_class, false).has_value();
}

std::size_t XWindowProbe::count(const std::string& wm_class) {
  // Unmapped windows count too. Under a window manager, a window counts only once it is in the
  // client list.
  return all(wm_class, false).size();
}

std::optional<long> XWindowProbe::cardinal(unsigned long window, const char* property) {
  Atom type = None;
  int format = 0;
  unsigned long items = 0, after = 0;
  unsigned char* data = nullptr;
  std::optional<long> value;
  // A length of 1 fetches just the first 32-bit item, so a property holding several values yields
  // its first.
  if (XGetWindowProperty(_display, window, XInternAtom(_display, property, False), 0, 1, False,
                         XA_CARDINAL, &type, &format, &items, &after, &data) == Success &&
      type == XA_CARDINAL && format == 32 && items == 1) {
    value = *reinterpret_cast<long*>(data);
  }
  if (data) XFree(data);
  return value;
}

std::optional<std::string> XWindowProbe::text(unsigned long window, const char* property) {
  XTextProperty value{};
  if (!XGetTextProperty(_display, window, &value, XInternAtom(_display, property, False))) {
    return std::nullopt;
  }
  // The bytes are copied as they stand, with no conversion from the property's encoding.
  std::string text(reinterpret_cast<char*>(value.value), value.nitems);
  XFree(value.value);
  return text;
}

// Call this before the action that should activate a window: events sent before the selection are
// not delivered to this connection. The sync puts the selection in force before returning.
void XWindowProbe::watch_activations() {
  XSelectInput(_display, DefaultRootWindow(_display), SubstructureNotifyMask);
  XSync(_display, False);
}

std::optional<unsigned long> XWindowProbe::wait_activation(std::chrono::milliseconds timeout) {
  const Atom active = XInternAtom(_display, "_NET_ACTIVE_WINDOW", False);
  std::optional<unsigned long> named;
  poll_until(
      [&] {
        // XPending does not block, whereas XNextEvent would on an empty queue and so overrun the
        // timeout. Other events are dropped. The loop stops at the first activation message,
        // leaving later ones queued for the next call.
        while (!named && XPending(_display)) {
          XEvent event;
          XNextEvent(_display, &event);
          if (event.type == ClientMessage && event.xclient.message_type == active) {
            named = event.xclient.window;
          }
        }
        return named.has_value();
      },
      timeout);
  return named;
}

// The caller owns the image and must free it with XDestroyImage. XGetImage fails if, for instance,
// the window is not viewable or the rectangle reaches outside it.
XImage* XWindowProbe::get_image(unsigned long window, int x, int y, int width, int height) {
  XImage* image = XGetImage(_display, window, x, y, static_cast<unsigned>(width),
                            static_cast<unsigned>(height), AllPlanes, ZPixmap);
  if (image) return image;
  char error[128] = "";
  // The error text is fetched before size() is called, because a failure of that request would
  // overwrite g_last_error.
  XGetErrorText(_display, g_last_error, error, sizeof error);
  const Size window_size = size(window);
  throw std::runtime_error("cannot read " + std::to_string(width) + "x" + std::to_string(height) +
                           " pixels at (" + std::to_string(x) + ", " + std::to_string(y) +
                           ") of a " + std::to_string(window_size.width) + "x" +
                           std::to_string(window_size.height) + " window: " + error);
}

std::uint32_t XWindowProbe::pixel(unsigned long window, int x, int y) {
  XImage* image = get_image(window, x, y, 1, 1);
  // The mask keeps the low 24 bits, so 0xff336699 reads as 0x336699 and can be compared with a
  // plain colour value.
  const auto value = static_cast<std::uint32_t>(XGetPixel(image, 0, 0) & 0xffffff);
  XDestroyImage(image);
  return value;
}

XWindowProbe::Image XWindowProbe::capture(unsigned long window, int x, int y, int width,
                                          int height) {
  XImage* image = get_image(window, x, y, width, height);
  Image captured{width, height, {}};
  captured.pixels.reserve(static_cast<std::size_t>(width * height));
  // Pixels are stored row by row: in a capture 10 wide, column 2 of row 1 is at index 12.
  for (int row = 0; row < height; ++row) {
    for (int column = 0; column < width; ++column) {
      captured.pixels.push_back(
          static_cast<std::uint32_t>(XGetPixel(image, column, row) & 0xffffff));
    }
  }
  XDestroyImage(image);
  return captured;
}

bool XWindowProbe::rows_show(unsigned long window, int top, int bottom, std::uint32_t colour) {
  // `bottom` is exclusive: 10 and 12 read rows 10 and 11 over the full width. A single pixel of
  // exactly this colour is enough.
  const Image image = capture(window, 0, top, size(window).width, bottom - top);
  return std::find(image.pixels.begin(), image.pixels.end(), colour) != image.pixels.end();
}

void XWindowProbe::send_delete_window(unsigned long window) {
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = XInternAtom(_display, "WM_PROTOCOLS", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = static_cast<long>(XInternAtom(_display, "WM_DELETE_WINDOW", False));
  event.xclient.data.l[1] = CurrentTime;
  // With an empty event mask the server delivers the event to the client that created the window,
  // which then closes it itself. No reply is awaited, so the flush below is what sends the request
  // out.
  XSendEvent(_display, window, False, NoEventMask, &event);
  XFlush(_display);
}

// Unlike click(), this leaves the pointer where it was put.
void XWindowProbe::hover(unsigned long window, int x, int y) {
  move_pointer(window, x, y);
  XFlush(_display);
}

void XWindowProbe::move_pointer(unsigned long window, int x, int y) {
  int screen_x = 0, screen_y = 0;
  Window child;
  // XTest moves the pointer in root coordinates, so the window's own are translated first, which
  // takes in any frame offset. The motion is only queued here, and the callers flush it.
  XTranslateCoordinates(_display, window, DefaultRootWindow(_display), x, y, &screen_x, &screen_y,
                        &child);
  XTestFakeMotionEvent(_display, -1, screen_x, screen_y, CurrentTime);
}

void XWindowProbe::press(const char* key_name) {
  // Takes a keysym name such as "Return". An unknown name and a keysym without a key on this
  // keyboard both end in code 0. The key goes to whichever window has the focus, and no modifier
  // is held.
  const KeyCode code = XKeysymToKeycode(_display, XStringToKeysym(key_name));
  if (code == 0) throw std::runtime_error(std::string("no key for ") + key_name);
  XTestFakeKeyEvent(_display, code, True, CurrentTime);
  XTestFakeKeyEvent(_display, code, False, CurrentTime);
  XFlush(_display);
}

void XWindowProbe::type(const std::string& text) {
  // Each character must be its own keysym name, as letters and digits are. A space, whose keysym
  // is called "space", makes press() throw.
  for (const char c : text) press(std::string(1, c).c_str());
}

std::optional<int> XWindowProbe::find_run(unsigned long window, int y, std::uint32_t colour,
                                          int length) {
  const Image row = capture(window, 0, y, size(window).width, 1);
  int run = 0;
  for (int x = 0; x < row.width; ++x) {
    // A pixel of another colour resets the run. For length 3 and matches at x = 4, 5 and 6, the
    // run reaches 3 at x = 6 and 6 - 3 + 1 gives the start, 4.
    run = row.at(x, 0) == colour ? run + 1 : 0;
    if (run == length) return x - length + 1;
  }
  return std::nullopt;
}

void XWindowProbe::set_resources(const std::string& database) {
  const Window root = DefaultRootWindow(_display);
  if (database.empty()) {
    XDeleteProperty(_display, root, XA_RESOURCE_MANAGER);
  } else {
    XChangeProperty(_display, root, XA_RESOURCE_MANAGER, XA_STRING, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(database.data()),
                    static_cast<int>(database.size()));
  }
  // Xlib reads this property when a client opens the display, so the sync lets a program started
  // after this call find the new database.
  XSync(_display, False);
}

XWindowProbe::Size XWindowProbe::size(unsigned long window) {
  XWindowAttributes attributes{};
  XGetWindowAttributes(_display, window, &attributes);
  // If the window is gone the attributes stay zeroed and the size is 0 by 0.
  return {attributes.width, attributes.height};
}

void XWindowProbe::click(unsigned long window, int x, int y) {
  move_pointer(window, x, y);
  // The server handles one connection's requests in order, so the pointer is in place before
  // button 1 goes down and leaves only after it is up.
  XTestFakeButtonEvent(_display, 1, True, CurrentTime);
  XTestFakeButtonEvent(_display, 1, False, CurrentTime);
  // Off the window again, so that no widget keeps its look for a pointer over it.
  XTestFakeMotionEvent(_display, -1, DisplayWidth(_display, DefaultScreen(_display)) - 1,
                       DisplayHeight(_display, DefaultScreen(_display)) - 1, CurrentTime);
  XFlush(_display);
}
