// SPDX-License-Identifier: MIT
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct _XDisplay;
struct _XImage;

// What a user's desktop sees of a program's window, through a connection of its own.
class XWindowProbe {
 public:
  // Connects to `display`, or to DISPLAY when none is named.
  explicit XWindowProbe(const std::string& display = "");
  XWindowProbe(const XWindowProbe&) = delete;
  XWindowProbe& operator=(const XWindowProbe&) = delete;
  ~XWindowProbe();

  // The viewable top-level window of class `wm_class`, waited for up to `timeout`.
  std::optional<unsigned long> wait_viewable(const std::string& wm_class,
                                             std::chrono::milliseconds timeout);
  // Any top-level window of class `wm_class`, viewable or not.
  bool exists(const std::string& wm_class);
  // How many top-level windows of class `wm_class` there are, viewable or not.
  std::size_t count(const std::string& wm_class);
  // A window's property of type CARDINAL, or its text property, if it has one.
  std::optional<long> cardinal(unsigned long window, const char* property);
  std::optional<std::string> text(unsigned long window, const char* property);
  // From now on, notes the requests other clients send a window manager to bring a window to
  // the front (_NET_ACTIVE_WINDOW), as a window manager would see them.
  void watch_activations();
  // The window that the next such request names, waited for up to `timeout`.
  std::optional<unsigned long> wait_activation(std::chrono::milliseconds timeout);
  // 0xRRGGBB of the pixel at (x, y) inside `window`.
  std::uint32_t pixel(unsigned long window, int x, int y);
  // The pixels of a rectangle inside `window`, as 0xRRGGBB, row by row.
  struct Image {
    int width;
    int height;
    std::vector<std::uint32_t> pixels;
    std::uint32_t at(int x, int y) const { return pixels[static_cast<std::size_t>(y * width + x)]; }
  };
  Image capture(unsigned long window, int x, int y, int width, int height);
  // Whether any pixel of the rows from `top` to `bottom` (not included) of `window` has the
  // colour 0xRRGGBB `colour`.
  bool rows_show(unsigned long window, int top, int bottom, std::uint32_t colour);
  struct Size {
    int width;
    int height;
  };
  Size size(unsigned long window);
  // A press and release of the first mouse button at (x, y) inside `window`; the pointer
  // then leaves the window.
  void click(unsigned long window, int x, int y);
  // What the window manager sends when the user closes the window.
  void send_delete_window(unsigned long window);
  // The pointer moved to (x, y) inside `window`: without a window manager, the keyboard's
  // input goes to the window under it.
  void hover(unsigned long window, int x, int y);
  // Keys pressed and released, as a user types them: letters and digits as they stand, or one
  // key by its X name ("BackSpace", "End").
  void type(const std::string& text);
  void press(const char* key_name);
  // Where a run of at least `length` pixels of `colour` begins on row `y` of `window`.
  std::optional<int> find_run(unsigned long window, int y, std::uint32_t colour, int length);
  // The display's resource database, as xrdb sets it; empty removes it.
  void set_resources(const std::string& database);

  // Whether a window manager runs: one has announced itself on the root window, as EWMH asks,
  // and the window it named still says so.
  bool window_manager_runs();
  // What a window manager says of the desktop: the window it has made active, and a client's
  // ICCCM state (1 Normal, 3 Iconic), if it says so.
  std::optional<unsigned long> active_window();
  std::optional<long> wm_state(unsigned long window);
  // A window of the probe's own, of class `wm_class`, mapped over the whole screen, as another
  // program's window that the user works in; or, not `focusable`, one pixel that takes no
  // input, which a window manager shows without moving the focus to it.
  unsigned long open_window(const std::string& wm_class, bool focusable = true);
  // Asks the window manager to iconify `window`, as its minimise button does.
  void iconify(unsigned long window);
  // Takes `window` off the screen as a window manager does to an iconified window: where none
  // runs, this is how a window is hidden.
  void unmap(unsigned long window);
  // Whether `upper` stands above `lower` among the root's children, frames included.
  bool stacked_above(unsigned long upper, unsigned long lower);

 private:
  std::optional<unsigned long> find(const std::string& wm_class, bool viewable_only);
  std::vector<unsigned long> all(const std::string& wm_class, bool viewable_only);
  void move_pointer(unsigned long window, int x, int y);
  _XImage* get_image(unsigned long window, int x, int y, int width, int height);

  _XDisplay* _display;
};
