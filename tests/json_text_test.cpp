// SPDX-License-Identifier: MIT
#include "settings/json_text.h"

#include <gtest/gtest.h>

#include "tests/support/expected.h"

namespace {

// Settings and single values are turned into JSON text and compared byte for byte with the
// expected form. settings_text() builds the whole file from three texts and an enabled value, and
// json_text() writes one value; the later tests feed both and parse results back. The sizes pin
// the form as well: "false" is one letter longer than "true", hence 70 bytes against 69.
TEST(JsonText, TheInitialSettingsInTheirExactForm) {
  const std::string on = settings_text("30", "07:00", "17:00", true);
  EXPECT_EQ(on, kInitial);
  EXPECT_EQ(on.size(), 69u);
  EXPECT_EQ(settings_text("30", "07:00", "17:00", false).size(), 70u);
}

TEST(JsonText, StringsBecomePureAscii) {
  struct Row {
    std::string text;
    const char* written;
  };
  const Row rows[] = {
      {"say \"hi\"", R"("say \"hi\"")"},
      {"a\\b/c", R"("a\\b/c")"},
      {"\b\f\n\r\t", R"("\b\f\n\r\t")"},
      {std::string("\0\x01\x1f\x7f", 4), R"("\u0000\u0001\u001f\u007f")"},
      {"caf\xc3\xa9 \xe2\x82\xac", R"("caf\u00e9 \u20ac")"},
      {"\xf0\x9f\x98\x80", R"("\ud83d\ude00")"},
      {"\xf4\x8f\xbf\xbf", R"("\udbff\udfff")"},
      // Tcl's own form of a surrogate pair, and the half that an edit can leave behind.
      {"\xed\xa0\xbd\xed\xb8\x80", R"("\ud83d\ude00")"},
      {"a\xed\xa0\xbd", R"("a\ufffd")"},
      {"\xed\xb8\x80z", R"("\ufffdz")"},
      // Bytes that are no UTF-8 at all: stray, truncated, overlong, beyond U+10FFFF.
      {"\xff\x80", R"("\ufffd\ufffd")"},
      {"x\xe2\x82", R"("x\ufffd\ufffd")"},
      {"\xc0\xaf", R"("\ufffd\ufffd")"},
      {"\xf4\x90\x80\x80", R"("\ufffd\ufffd\ufffd\ufffd")"},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(json_text(Json(row.text)), row.written) << row.written;
    // Replaced bytes cannot come back, so the check is just that the output parses as a string.
    const Json back = Json::parse(json_text(Json(row.text)));
    EXPECT_TRUE(back.is_string());
  }
}

TEST(JsonText, AnyValueKeepsItsMemberOrderInTheSameForm) {
  const Json value = Json::parse(R"( {"z":1 , "a":{"y":[1,{"b":-2.5}], "x":null},
                                     "m":[], "n":{}, "t":true, "s":"\u00e9"} )");
  EXPECT_EQ(json_text(value),
            R"({"z": 1, "a": {"y": [1, {"b": -2.5}], "x": null}, "m": [], "n": {}, "t": true, )"
            R"("s": "\u00e9"})");
  const std::string file = settings_text("", "", "", value);
  // The 11 skips `"enabled": ` itself. The rest ends in one more brace, which closes the file's
  // object.
  EXPECT_EQ(file.substr(file.find("\"enabled\": ") + 11),
            R"({"z": 1, "a": {"y": [1, {"b": -2.5}], "x": null}, "m": [], "n": {}, "t": true, )"
            R"("s": "\u00e9"}})");
  for (const char* number : {"0", "-0.0", "18446744073709551615", "-9223372036854775808", "1e+300",
                             "0.1", "1.7976931348623157e+308"}) {
    // Numbers are compared as values, since their spelling may change on the way.
    EXPECT_EQ(Json::parse(json_text(Json::parse(number))), Json::parse(number)) << number;
  }
}

}  // namespace
