// SPDX-License-Identifier: MIT
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "settings/json.h"

// The settings file of a clock whose program file lies in `folder`.
std::filesystem::path settings_file_in(const std::filesystem::path& folder);

// Parses a settings file's text, which must hold a JSON object. Refuses values nested deeper
// than any real file would be, since copying and writing them recurse once per level, and
// numbers that no JSON text can write back.
Json parse_settings(std::string_view text);

// The four settings as a file gives them: a member's string, the JSON form of any other
// value, or the initial setting for a missing member; "enabled" as stored, of any type. The
// initial settings are also the panel's before any file is read.
struct StoredSettings {
  std::string interval = "30";
  std::string start = "07:00";
  std::string end = "17:00";
  Json enabled = true;

  bool operator==(const StoredSettings&) const = default;
};
StoredSettings stored_settings(const Json& settings);
