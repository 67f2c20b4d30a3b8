// SPDX-License-Identifier: MIT
#pragma once

#include <string>

#include "settings/json.h"

// The one-line text form of the settings file: ", " between items, ": " after keys, no other
// white space, and pure ASCII, with everything from U+007F up written as \u escapes.

// `value` in that form. Text that is not valid UTF-8 (a lone surrogate left by an edit, say)
// is written as U+FFFD, so every text can be written and read back.
std::string json_text(const Json& value);

// The whole settings file.
std::string settings_text(const std::string& interval, const std::string& start,
                          const std::string& end, const Json& enabled);
