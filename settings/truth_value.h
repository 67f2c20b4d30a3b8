// SPDX-License-Identifier: MIT
#pragma once

#include "settings/json.h"

// The chimes-on flag is true or false, or after a load whatever the file's "enabled" held.
// False, null, zero, the empty string, the empty array and the empty object count as off.
bool truth_value(const Json& value);
