// SPDX-License-Identifier: MIT
// Any bytes in the settings file either fail to load, or load settings that a save writes as
// one line of ASCII and that load back unchanged.
#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <string_view>

#include "settings/json_text.h"
#include "settings/settings_file.h"

namespace {

std::string saved(const StoredSettings& settings) {
  return settings_text(settings.interval, settings.start, settings.end, settings.enabled);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  StoredSettings loaded;
  try {
    loaded = stored_settings(parse_settings({reinterpret_cast<const char*>(data), size}));
  } catch (const std::exception&) {
    return 0;
  }
  const std::string text = saved(loaded);
  for (const char c : text) {
    if (c < 0x20 || c > 0x7e) std::abort();
  }
  const StoredSettings reloaded = stored_settings(parse_settings(text));
  if (!(reloaded == loaded) || saved(reloaded) != text) std::abort();
  return 0;
}
