#pragma once

#include <nlohmann/json.hpp>

// The chimes-on flag is true or false, or after a load whatever the file's "enabled" held,
// kept in the file's own member order.
using Json = nlohmann::ordered_json;

// False, null, zero, the empty string, the empty array and the empty object count as off.
bool truth_value(const Json& value);
