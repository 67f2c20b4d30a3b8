// SPDX-License-Identifier: MIT
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "audio/tone.h"
#include "tests/support/child_process.h"
#include "tests/support/expected.h"
#include "tests/support/temp_folder.h"
#include "tests/support/x_window.h"

// libfaketime, which sets the clock of a program it is preloaded into.
inline constexpr const char* kFakeTime = TOLVANE_FAKETIME;

// A copy of the real program in the test's folder, with `settings` as its settings file if
// given: the file lives beside the program.
std::string install_program(const std::filesystem::path& folder, const char* settings = nullptr);
inline std::string install_program(const TempFolder& folder, const char* settings = nullptr) {
  return install_program(folder.path(), settings);
}

// The real program in a folder of its own, started with `settings` as its settings file (none
// if null) and `environment` added to the test's, its window up.
class RunningClock {
 public:
  // Throws if no window shows within ten seconds.
  RunningClock(const char* settings, const ChildProcess::Environment& environment,
               const std::string& display = "");

  // Closes the window as the window manager does, and waits for the program to end: its exit
  // status, or none if it is still running after ten seconds.
  std::optional<int> close();

  std::filesystem::path settings_file() const { return folder.path() / "clock_settings.json"; }

  TempFolder folder;
  ChildProcess program;
  XWindowProbe x;
  const unsigned long window;
};

// The colour at (x, y) once it has become `expected`, or what it still is after two seconds.
std::uint32_t settled_pixel(XWindowProbe& x, unsigned long window, int px, int py,
                            std::uint32_t expected);

// The toggle's colour once it has become `expected`, or what it still is after five seconds.
std::uint32_t toggle_colour(XWindowProbe& x, unsigned long window, std::uint32_t expected);

// A click on the toggle, as a user switches chimes on or off.
void click_toggle(XWindowProbe& x, unsigned long window);

// A click on the test button once it is drawn.
void click_test_button(XWindowProbe& x, unsigned long window);

// Waits until the settings strip above the clock's canvas is drawn whole: its entries show,
// and it stays the same from one look to the next.
void wait_for_strip(XWindowProbe& x, unsigned long window);

// Whether the settings strip above the clock's canvas shows anything in the status line's
// yellow, wherever the fonts put it.
bool strip_shows_yellow(XWindowProbe& x, unsigned long window);

// Puts the keyboard's focus at the end of the strip's entry `index` places along the order in
// which Tab moves it (0 the interval, 2 the end time), as a user clicks into the first and
// tabs on, with the pointer left over the strip so that keys reach it.
void focus_entry(XWindowProbe& x, unsigned long window, int index);

// Replaces what the interval entry holds with `text`, typed as a user types it, and waits until
// the entry shows the change. The entry is the strip's first white field.
void retype_interval(XWindowProbe& x, unsigned long window, const std::string& text);

// The second that the clock's second hand shows, if a second hand can be seen.
std::optional<int> second_hand_second(XWindowProbe& x, unsigned long window);

// The program's clock set by libfaketime to run `offset` ahead of the real one, so that it
// reads `start` as it starts; a recording of what the program played tells the real time of
// each frame, which the offset turns into the program's time. Given a file to keep the offset
// in, which the program then reads at every reading of its clock, the clock can be stepped.
class FakeClock {
 public:
  explicit FakeClock(std::chrono::system_clock::time_point start,
                     std::optional<std::filesystem::path> offset_file = std::nullopt);

  // LD_PRELOAD and FAKETIME, or the offset's file, for the program; its monotonic clock stays
  // the real one.
  std::map<std::string, std::optional<std::string>> environment() const;
  // Moves the program's clock by `step`, as a machine's sleep does from the program's side.
  void step(std::chrono::system_clock::duration step);
  // The real moment at which the program's clock reads `fake`.
  std::chrono::system_clock::time_point real(std::chrono::system_clock::time_point fake) const {
    return fake - _offset;
  }
  // What the program's clock reads now.
  std::chrono::system_clock::time_point now() const {
    return std::chrono::system_clock::now() + _offset;
  }

 private:
  std::string offset_text() const;

  std::chrono::system_clock::duration _offset;
  std::optional<std::filesystem::path> _offset_file;
};

// The left channel of what SDL's disk driver wrote: the mixer's 16-bit stereo output.
std::vector<int> left_samples(const std::filesystem::path& raw);

// The samples of a tone's WAV file, one per frame.
std::vector<int> tone_samples(const WavBytes& wav);

// How many frames of the chime that starts at `onset` in `samples` differ from the tone's
// own by more than one step: the mixer converts the mono tone to stereo through floating
// point, which may move a sample by one. A chime cut short misses all the frames it lacks.
std::size_t frames_off_tone(const std::vector<int>& samples, std::size_t onset);

// The longest run of frames, within the chime's length from `onset`, that are near silent: a
// server that runs dry puts such a run into a tone. Where the server resamples, no sample is
// the tone's own, but the sine's zero crossings stay a frame or two long.
std::size_t longest_silence_in_tone(const std::vector<int>& samples, std::size_t onset);

// Where each chime begins, as a frame index: a sound after at least a quarter second of
// silence. The tone starts on a zero sample, so it begins one frame before its first
// non-zero one.
std::vector<std::size_t> chime_onsets(const std::vector<int>& samples);
