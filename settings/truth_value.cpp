// SPDX-License-Identifier: MIT
#include "settings/truth_value.h"

// Judges a setting by its JSON type: numbers are compared with zero as doubles, so -0.0 is false
// and NaN true, while text counts by length alone, so "false" and "0" are true.
bool truth_value(const Json& value) {
  switch (value.type()) {
    case Json::value_t::null:
      return false;
    case Json::value_t::boolean:
      return value.get<bool>();
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
    case Json::value_t::number_float:
      return value.get<double>() != 0;
    case Json::value_t::string:
      return !value.get_ref<const std::string&>().empty();
    case Json::value_t::array:
    case Json::value_t::object:
    case Json::value_t::binary:
      return !value.empty();
    case Json::value_t::discarded:
      break;
  }
  return false;
}
