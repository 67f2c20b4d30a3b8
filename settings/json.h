// SPDX-License-Identifier: MIT
#pragma once

#include <nlohmann/json.hpp>

// JSON values as the settings file holds them, kept in the file's own member order.
using Json = nlohmann::ordered_json;
