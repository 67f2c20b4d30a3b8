// SPDX-License-Identifier: MIT
#include "tests/support/program_under_test.h"

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <system_error>
#include <thread>
#include <utility>

#include "tests/support/poll.h"

std::string install_program(const std::filesystem::path& folder, const char* settings) {
  const auto program = folder / "tolvane";
  std::filesystem::copy_file(TOLVANE_BINARY, program);
  if (settings) std::ofstream(folder / "clock_settings.json") << settings;
  return program.string();
}

namespace {

// Where each of a running program's threads waits, as the kernel tells it: "tolvane:
// do_sys_poll", or "tolvane: running" while it runs.
std::string waits_of(pid_t pid) {
  std::string waits;
  std::error_code error;
  const std::filesystem::path tasks = "/proc/" + std::to_string(pid) + "/task";
  for (const auto& task : std::filesystem::directory_iterator(tasks, error)) {
    std::string name, channel;
    std::getline(std::ifstream(task.path() / "comm"), name);
    std::getline(std::ifstream(task.path() / "wchan"), channel);
    waits += (waits.empty() ? "" : ", ") + name + ": " +
             (channel.empty() || channel == "0" ? "running" : channel);
  }
  return waits;
}

unsigned long viewable_window(XWindowProbe& x, ChildProcess& program) {
  // A sanitizer's build, on a machine busy with the other passes, can take many seconds.
  const auto window = x.wait_viewable("Tolvane", std::chrono::seconds(30));
  if (window) return *window;
  // What the desktop sees then tells a program that hangs from one whose window went astray.
  const auto status = program.wait(std::chrono::milliseconds(0));
  throw std::runtime_error(
      std::string("no window shown within 30 s") +
      (status ? "; the program ended with status " + std::to_string(*status)
              : "; the program still runs (" + waits_of(program.pid()) + ")") +
      (x.exists("Tolvane") ? ", with a window of its class not viewable" : "") +
      (x.window_manager_runs() ? ", under a window manager" : "") + ": " +
      program.standard_error());
}

}  // namespace

RunningClock::RunningClock(const char* settings, const ChildProcess::Environment& environment,
                           const std::string& display)
    : program(install_program(folder, settings), environment, folder.path().string()),
      x(display),
      window(viewable_window(x, program)) {}

std::optional<int> RunningClock::close() {
  x.send_delete_window(window);
  return program.wait(std::chrono::seconds(10));
}

std::uint32_t settled_pixel(XWindowProbe& x, unsigned long window, int px, int py,
                            std::uint32_t expected) {
  std::uint32_t seen = 0;
  poll_until([&] { return (seen = x.pixel(window, px, py)) == expected; }, std::chrono::seconds(2),
             std::chrono::milliseconds(20));
  return seen;
}

namespace {

// The row of pixels through the middle of the strip's entries.
constexpr int kEntryRow = 19;

// Where the clock's canvas begins to draw: it is 400 pixels square inside a ring of one pixel,
// centred below the strip.
struct CanvasOrigin {
  int x;
  int y;
};
CanvasOrigin canvas_origin(XWindowProbe& x, unsigned long window) {
  const auto size = x.size(window);
  const int left = (size.width - 402) / 2 + 1;
  int top = 0;
  while (top < size.height && x.pixel(window, left + 4, top) != kDarkOrchid4) ++top;
  return {left, top};
}

// The toggle stands at the right end of the strip's first row; the window widens with the
// toggle's text, so its place is read afresh.
int toggle_x(XWindowProbe& x, unsigned long window) {
  return x.size(window).width - 14;
}

}  // namespace

std::uint32_t toggle_colour(XWindowProbe& x, unsigned long window, std::uint32_t expected) {
  std::uint32_t seen = 0;
  poll_until([&] { return (seen = x.pixel(window, toggle_x(x, window), kEntryRow)) == expected; },
             std::chrono::seconds(5), std::chrono::milliseconds(20));
  return seen;
}

void click_toggle(XWindowProbe& x, unsigned long window) {
  x.click(window, toggle_x(x, window) - 16, kEntryRow);
}

void click_test_button(XWindowProbe& x, unsigned long window) {
  const auto size = x.size(window);
  // The button stands centred, 20 pixels above the bottom edge.
  if (settled_pixel(x, window, size.width / 2 - 50, size.height - 28, kGray20) != kGray20) {
    throw std::runtime_error("no test button drawn");
  }
  x.click(window, size.width / 2, size.height - 28);
}

void wait_for_strip(XWindowProbe& x, unsigned long window) {
  const auto strip = [&] {
    return x.capture(window, 0, 0, x.size(window).width, canvas_origin(x, window).y).pixels;
  };
  // On a loaded machine a look can fall between the strip's widgets being drawn, so two looks
  // apart must agree.
  std::vector<std::uint32_t> previous;
  const auto drawn_whole = [&] {
    const auto now = strip();
    return std::exchange(previous, now) == now && x.find_run(window, kEntryRow, 0xffffff, 12);
  };
  if (!poll_until(drawn_whole, std::chrono::seconds(10), std::chrono::milliseconds(100))) {
    throw std::runtime_error("no strip drawn");
  }
}

bool strip_shows_yellow(XWindowProbe& x, unsigned long window) {
  return x.rows_show(window, 0, canvas_origin(x, window).y, kYellow);
}

void focus_entry(XWindowProbe& x, unsigned long window, int index) {
  wait_for_strip(x, window);
  const auto left = x.find_run(window, kEntryRow, 0xffffff, 12);
  if (!left) throw std::runtime_error("no entry drawn");
  x.click(window, *left, kEntryRow);
  x.hover(window, *left, kEntryRow);
  for (int i = 0; i < index; ++i) x.press("Tab");
  x.press("End");
}

void retype_interval(XWindowProbe& x, unsigned long window, const std::string& text) {
  const auto strip = [&] {
    return x.capture(window, 0, 0, x.size(window).width, 2 * kEntryRow).pixels;
  };
  wait_for_strip(x, window);
  const auto before = strip();
  focus_entry(x, window, 0);
  for (int i = 0; i < 8; ++i) x.press("BackSpace");
  x.type(text);
  if (!poll_until([&] { return strip() != before; }, std::chrono::seconds(10),
                  std::chrono::milliseconds(20))) {
    throw std::runtime_error("nothing typed");
  }
  // Each key is drawn as it comes; the last has come once nothing changes for a while (the
  // entry's blinking cursor stays lit for 600 ms).
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  for (auto previous = strip(); std::chrono::steady_clock::now() < deadline;) {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const auto now = strip();
    if (now == previous) return;
    previous = now;
  }
  throw std::runtime_error("the entry never settled");
}

std::optional<int> second_hand_second(XWindowProbe& x, unsigned long window) {
  const CanvasOrigin origin = canvas_origin(x, window);
  const auto canvas = x.capture(window, origin.x, origin.y, 400, 400);
  // Only the second hand reaches this far from the centre: the numerals end before it and
  // the ticks begin after it.
  constexpr double kRadius = 148;
  double sum_x = 0, sum_y = 0;
  for (int tenth = 0; tenth < 3600; ++tenth) {
    const double radians = (tenth / 10.0 - 90) * M_PI / 180;
    const int px = static_cast<int>(std::lround(200 + kRadius * std::cos(radians)));
    const int py = static_cast<int>(std::lround(200 + kRadius * std::sin(radians)));
    if (canvas.at(px, py) == kMarkColour) {
      sum_x += std::cos(radians);
      sum_y += std::sin(radians);
    }
  }
  if (sum_x == 0 && sum_y == 0) return std::nullopt;
  const double degrees = std::atan2(sum_y, sum_x) * 180 / M_PI + 90;
  return static_cast<int>(std::lround((degrees < 0 ? degrees + 360 : degrees) / 6)) % 60;
}

FakeClock::FakeClock(std::chrono::system_clock::time_point start,
                     std::optional<std::filesystem::path> offset_file)
    : _offset(start - std::chrono::system_clock::now()), _offset_file(std::move(offset_file)) {
  if (_offset_file) std::ofstream(*_offset_file) << offset_text() << '\n';
}

std::string FakeClock::offset_text() const {
  const double seconds = std::chrono::duration<double>(_offset).count();
  return (seconds >= 0 ? "+" : "") + std::to_string(seconds);
}

std::map<std::string, std::optional<std::string>> FakeClock::environment() const {
  if (_offset_file) {
    return {{"LD_PRELOAD", kFakeTime},
            {"FAKETIME_TIMESTAMP_FILE", _offset_file->string()},
            {"FAKETIME_NO_CACHE", "1"},
            {"DONT_FAKE_MONOTONIC", "1"}};
  }
  return {{"LD_PRELOAD", kFakeTime}, {"FAKETIME", offset_text()}, {"DONT_FAKE_MONOTONIC", "1"}};
}

void FakeClock::step(std::chrono::system_clock::duration step) {
  if (!_offset_file) throw std::logic_error("a clock without an offset file cannot be stepped");
  _offset += step;
  // Written whole under another name and renamed, so that no reading sees half a line.
  const std::filesystem::path next = _offset_file->string() + ".next";
  std::ofstream(next) << offset_text() << '\n';
  std::filesystem::rename(next, *_offset_file);
}

std::vector<int> left_samples(const std::filesystem::path& raw) {
  std::ifstream in(raw, std::ios::binary);
  std::vector<int> samples;
  for (char frame[4]; in.read(frame, 4);) {
    samples.push_back(static_cast<std::int16_t>((frame[0] & 0xff) | (frame[1] << 8)));
  }
  return samples;
}

std::vector<int> tone_samples(const WavBytes& wav) {
  std::vector<int> samples;
  for (std::size_t at = 44; at + 1 < wav.size(); at += 2) {
    samples.push_back(static_cast<std::int16_t>(wav[at] | (wav[at + 1] << 8)));
  }
  return samples;
}

std::size_t frames_off_tone(const std::vector<int>& samples, std::size_t onset) {
  static const std::vector<int> tone = tone_samples(make_tone());
  std::size_t off = 0;
  for (std::size_t i = 0; i < tone.size(); ++i) {
    off += onset + i >= samples.size() || std::abs(samples[onset + i] - tone[i]) > 1;
  }
  return off;
}

std::size_t longest_silence_in_tone(const std::vector<int>& samples, std::size_t onset) {
  const std::size_t tone_frames = 22050;
  std::size_t longest = 0;
  std::size_t run = 0;
  // A resampler's filter rings in for a few frames before the tone itself begins.
  for (std::size_t i = onset + 32; i < onset + tone_frames; ++i) {
    run = i >= samples.size() || std::abs(samples[i]) < 50 ? run + 1 : 0;
    longest = std::max(longest, run);
  }
  return longest;
}

std::vector<std::size_t> chime_onsets(const std::vector<int>& samples) {
  std::vector<std::size_t> found;
  std::size_t silent = 44100;
  for (std::size_t i = 0; i < samples.size(); ++i) {
    if (samples[i] != 0 && silent >= 11025) found.push_back(i == 0 ? 0 : i - 1);
    silent = samples[i] == 0 ? silent + 1 : 0;
  }
  return found;
}
