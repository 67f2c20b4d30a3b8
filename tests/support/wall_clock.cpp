// SPDX-License-Identifier: MIT
#include "tests/support/wall_clock.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

WallClock::WallClock() : file_(std::getenv("FAKETIME_TIMESTAMP_FILE")) {
  if (!file_) throw std::runtime_error("no FAKETIME_TIMESTAMP_FILE: run with libfaketime");
  write();
}

WallClock::~WallClock() {
  std::error_code ignored;
  std::filesystem::remove(file_, ignored);
}

void WallClock::set(std::chrono::system_clock::time_point to) {
  const auto real = std::chrono::system_clock::now() -
                    std::chrono::duration_cast<std::chrono::system_clock::duration>(offset_);
  offset_ = to - real;
  write();
}

// Written whole and renamed into place, so that no reading sees half a file.
void WallClock::write() const {
  const std::string temporary = std::string(file_) + ".new";
  std::ofstream(temporary) << (offset_.count() >= 0 ? "+" : "") << std::to_string(offset_.count())
                           << "\n";
  std::filesystem::rename(temporary, file_);
}
