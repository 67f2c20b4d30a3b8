// SPDX-License-Identifier: MIT
#include "settings/json_text.h"

#include <cstdint>
#include <string_view>

namespace {

// Turns settings values into one line of ASCII JSON. append_value walks a value and recurses into
// its members and items, and both public functions append to a single output string. The bytes of
// a string go through next_unit, which decodes UTF-8, then next_code_point, which joins surrogate
// pairs, and append_string escapes the result. Bad input becomes U+FFFD instead of an error.
constexpr char32_t kReplacement = 0xfffd;

bool is_continuation(unsigned char byte) {
  return (byte & 0xc0) == 0x80;
}

// Decodes one UTF-8 sequence at `at`, advancing past it; a surrogate encoded on its own, as
// Tcl holds them, comes back as it is.
char32_t next_unit(std::string_view text, std::size_t& at) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(at);
  // The lead byte gives the length. 0xc0 and 0xc1 could only start overlong forms, 0xf5 and up
  // would pass U+10FFFF, and a continuation byte cannot lead, so these get 0.
  const std::size_t length = lead < 0x80                   ? 1
                             : lead >= 0xc2 && lead < 0xe0 ? 2
                             : lead >= 0xe0 && lead < 0xf0 ? 3
                             : lead >= 0xf0 && lead < 0xf5 ? 4
                                                           : 0;
  // A failure advances by one byte only: the loop in append_string still makes progress, and a
  // valid character right after the bad byte is decoded.
  if (length == 0 || at + length > text.size()) {
    ++at;
    return kReplacement;
  }
  // The mask strips the length marker from the lead: for e2 82 ac it leaves 0x2, and the loop then
  // makes 0x82 and 0x20ac.
  char32_t code = length == 1 ? lead : lead & (0x7f >> length);
  for (std::size_t i = 1; i < length; ++i) {
    if (!is_continuation(byte(at + i))) {
      ++at;
      return kReplacement;
    }
    code = (code << 6) | (byte(at + i) & 0x3f);
  }
  // Indexed by length, the least code that needs that many bytes. e0 80 80 decodes to 0, below
  // 0x800, and is refused as overlong.
  constexpr char32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
  if (code < kSmallest[length] || code > 0x10ffff) {
    ++at;
    return kReplacement;
  }
  at += length;
  return code;
}

bool is_high_surrogate(char32_t code) {
  return code >= 0xd800 && code <= 0xdbff;
}
bool is_low_surrogate(char32_t code) {
  return code >= 0xdc00 && code <= 0xdfff;
}

// The next character, joining a surrogate pair; half a pair becomes U+FFFD.
char32_t next_code_point(std::string_view text, std::size_t& at) {
  const char32_t code = next_unit(text, at);
  if (is_high_surrogate(code) && at < text.size()) {
    // Looks ahead with a position of its own, so that a unit that is not a low surrogate stays
    // unread for the next call.
    std::size_t after = at;
    const char32_t low = next_unit(text, after);
    if (is_low_surrogate(low)) {
      at = after;
      // For example, d83d and de00 give 0x10000 + 0xf400 + 0x200 = 0x1f600.
      return 0x10000 + ((code - 0xd800) << 10) + (low - 0xdc00);
    }
  }
  return is_high_surrogate(code) || is_low_surrogate(code) ? kReplacement : code;
}

void append_unit(std::string& out, std::uint32_t unit) {
  static constexpr char kHex[] = "0123456789abcdef";
  out += "\\u";
  // Four digits, highest first, so 0xe9 gives 00e9; the unit must fit in 16 bits.
  for (int shift = 12; shift >= 0; shift -= 4) out += kHex[(unit >> shift) & 0xf];
}

void append_string(std::string& out, std::string_view text) {
  out += '"';
  for (std::size_t at = 0; at < text.size();) {
    const char32_t code = next_code_point(text, at);
    switch (code) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\f':
        out += "\\f";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        if (code >= 0x20 && code < 0x7f) {
          out += static_cast<char>(code);
        } else if (code <= 0xffff) {
          append_unit(out, code);
        } else {
          // The reverse of the joining in next_code_point: 0x1f600 less 0x10000 is 0xf600, whose
          // top part 0x3d gives d83d and whose low ten bits 0x200 give de00.
          append_unit(out, 0xd800 + ((code - 0x10000) >> 10));
          append_unit(out, 0xdc00 + ((code - 0x10000) & 0x3ff));
        }
    }
  }
  out += '"';
}

// Recursive, which is safe because loading refuses values nested deeper than a fixed bound.
void append_value(std::string& out, const Json& value) {
  switch (value.type()) {
    case Json::value_t::object: {
      out += '{';
      // Empty until the first member is written, so an empty object comes out as {}.
      const char* separator = "";
      for (const auto& [key, member] : value.items()) {
        out += separator;
        append_string(out, key);
        out += ": ";
        append_value(out, member);
        separator = ", ";
      }
      out += '}';
      break;
    }
    case Json::value_t::array: {
      out += '[';
      const char* separator = "";
      for (const auto& item : value) {
        out += separator;
        append_value(out, item);
        separator = ", ";
      }
      out += ']';
      break;
    }
    case Json::value_t::string:
      append_string(out, value.get_ref<const std::string&>());
      break;
    default:
      out += value.dump();  // null, true, false and numbers are plain ASCII already
  }
}

}  // namespace

std::string json_text(const Json& value) {
  std::string out;
  append_value(out, value);
  return out;
}

std::string settings_text(const std::string& interval, const std::string& start,
                          const std::string& end, const Json& enabled) {
  // The keys are literals that need no escaping; the three texts do, since they may hold whatever
  // was typed.
  std::string out = "{\"interval\": ";
  append_string(out, interval);
  out += ", \"start\": ";
  append_string(out, start);
  out += ", \"end\": ";
  append_string(out, end);
  out += ", \"enabled\": ";
  append_value(out, enabled);
  out += '}';
  return out;
}
