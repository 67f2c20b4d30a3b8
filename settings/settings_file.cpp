// SPDX-License-Identifier: MIT
#include "settings/settings_file.h"

#include <cmath>
#include <stdexcept>

#include "settings/json_text.h"

namespace {

// Locates the settings file, parses its text under limits, and reads the four settings out of the
// result. parse_settings throws on text it refuses; stored_settings then expects the object it
// returns.
constexpr int kMaxDepth = 1000;

}  // namespace

std::filesystem::path settings_file_in(const std::filesystem::path& folder) {
  return folder / "clock_settings.json";
}

Json parse_settings(std::string_view text) {
  // The parser itself does not recurse; the check runs as each value is read.
  const auto check = [](int depth, Json::parse_event_t event, Json& parsed) {
    // Throwing here stops the parse as soon as the bound is passed, before the deeper value is
    // built.
    if (depth > kMaxDepth) {
      throw std::runtime_error("values are nested deeper than " + std::to_string(kMaxDepth) +
                               " levels");
    }
    if (event == Json::parse_event_t::value && parsed.is_number_float() &&
        !std::isfinite(parsed.get<double>())) {
      throw std::runtime_error("a number is too large to hold");
    }
    return true;
  };
  Json settings = Json::parse(text.begin(), text.end(), check);
  // Valid JSON such as [1] or 30 is refused too, as the lookups by key need an object.
  if (!settings.is_object()) throw std::runtime_error("the top level is not a JSON object");
  return settings;
}

StoredSettings stored_settings(const Json& settings) {
  StoredSettings stored;
  const auto take_text = [&settings](const char* key, std::string& text) {
    const auto member = settings.find(key);
    if (member != settings.end()) {
      // A stored 45 becomes the text 45, and a string loses its quotes.
      text = member->is_string() ? member->get<std::string>() : json_text(*member);
    }
  };
  take_text("interval", stored.interval);
  take_text("start", stored.start);
  take_text("end", stored.end);
  if (const auto enabled = settings.find("enabled"); enabled != settings.end()) {
    stored.enabled = *enabled;
  }
  return stored;
}
