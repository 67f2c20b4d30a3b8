#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/temp_folder.h"
#include "tests/support/x_window.h"

// libfaketime, which sets the clock of a program it is preloaded into.
inline constexpr const char* kFakeTime = TOLVANE_FAKETIME;

// A copy of the real program in the test's folder, with `settings` as its settings file if
// given: the file lives beside the program.
std::string install_program(const TempFolder& folder, const char* settings = nullptr);

// The colour at (x, y) once it has become `expected`, or what it still is after two seconds.
std::uint32_t settled_pixel(XWindowProbe& x, unsigned long window, int px, int py,
                            std::uint32_t expected);

// Whether the settings strip above the clock's canvas shows anything in the status line's
// yellow, wherever the fonts put it.
bool strip_shows_yellow(XWindowProbe& x, unsigned long window);

// The left channel of what SDL's disk driver wrote: the mixer's 16-bit stereo output.
std::vector<int> left_samples(const std::filesystem::path& raw);

// Where each chime begins, as a frame index: a sound after at least a quarter second of
// silence. The tone starts on a zero sample, so it begins one frame before its first
// non-zero one.
std::vector<std::size_t> chime_onsets(const std::vector<int>& samples);
