// SPDX-License-Identifier: MIT
#include "tests/support/wall_clock.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

// Shifts the process's wall clock by keeping one signed offset, in seconds, in the file
// libfaketime reads. Construction writes zero, set() writes a new offset and destruction removes
// the file.
WallClock::WallClock() : _file(std::getenv("FAKETIME_TIMESTAMP_FILE")) {
  if (!_file) throw std::runtime_error("no FAKETIME_TIMESTAMP_FILE: run with libfaketime");
  write();
}

WallClock::~WallClock() {
  std::error_code ignored;
  std::filesystem::remove(_file, ignored);
}

void WallClock::set(std::chrono::system_clock::time_point to) {
  // now() already includes the old offset. With +60 in force and 12:01 read, real time is 12:00,
  // so setting 12:05 stores +300, not +240.
  const auto real = std::chrono::system_clock::now() -
                    std::chrono::duration_cast<std::chrono::system_clock::duration>(_offset);
  _offset = to - real;
  write();
}

// Written whole and renamed into place, so that no reading sees half a file.
void WallClock::write() const {
  const std::string temporary = std::string(_file) + ".new";
  std::ofstream(temporary) << (_offset.count() >= 0 ? "+" : "") << std::to_string(_offset.count())
                           << "\n";
  std::filesystem::rename(temporary, _file);
}
