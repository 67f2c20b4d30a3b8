// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>

// What the program shows and writes, as the tests expect it.

// Colours as 0xRRGGBB: the window's background, the canvas, the test button, the toggle off
// and on, the dial's marks and hands, the status line.
inline constexpr std::uint32_t kGray15 = 0x262626;
inline constexpr std::uint32_t kDarkOrchid4 = 0x68228b;
inline constexpr std::uint32_t kGray20 = 0x333333;
inline constexpr std::uint32_t kGray40 = 0x666666;
inline constexpr std::uint32_t kGreen1 = 0x00ff00;
inline constexpr std::uint32_t kMarkColour = 0xe0e0e0;
inline constexpr std::uint32_t kYellow = 0xffff00;

// The settings file with the initial settings, and with chimes switched off: no scheduled
// chime can sound whatever the time of the run.
inline constexpr const char* kInitial =
    R"({"interval": "30", "start": "07:00", "end": "17:00", "enabled": true})";
inline constexpr const char* kChimesOff =
    R"({"interval": "30", "start": "07:00", "end": "17:00", "enabled": false})";
