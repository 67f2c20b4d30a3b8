// SPDX-License-Identifier: MIT
#include "settings/truth_value.h"

#include <gtest/gtest.h>

namespace {

TEST(TruthValue, OnlyEmptyAndZeroValuesCountAsOff) {
  struct Row {
    const char* json;
    bool on;
  };
  // Strings and containers count by whether they are empty, not by what they hold, so "0", "false"
  // and [0] are on. 18446744073709551615 is 2^64 - 1, more than a signed 64-bit integer can hold.
  const Row rows[] = {
      {"false", false},
      {"null", false},
      {"0", false},
      {"-0.0", false},
      {"0.0", false},
      {"\"\"", false},
      {"[]", false},
      {"{}", false},
      {"true", true},
      {"1", true},
      {"-1", true},
      {"0.001", true},
      {"\"0\"", true},
      {"\"false\"", true},
      {"[0]", true},
      {"{\"a\": null}", true},
      {"18446744073709551615", true},
  };
  for (const Row& row : rows) EXPECT_EQ(truth_value(Json::parse(row.json)), row.on) << row.json;
}

}  // namespace
