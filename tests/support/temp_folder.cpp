// SPDX-License-Identifier: MIT
#include "tests/support/temp_folder.h"

#include <algorithm>
#include <cstdlib>
#include <stdexcept>
#include <string>

TempFolder::TempFolder() {
  // mkdtemp replaces the six X's in place with a unique ending, so the string must be writable and
  // holds the real path afterwards.
  std::string pattern = (std::filesystem::temp_directory_path() / "tolvane-test-XXXXXX").string();
  if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  _path = pattern;
}

TempFolder::~TempFolder() {
  std::error_code ignored;
  // The overload with an error code does not throw for a file it cannot remove; an exception
  // leaving a destructor would end the test program.
  std::filesystem::remove_all(_path, ignored);
}

std::vector<std::string> folder_entries(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}
