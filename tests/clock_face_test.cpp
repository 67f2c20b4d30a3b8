// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <vector>

#include "clock/analogue_clock.h"
#include "tests/support/time_zone.h"
#include "tk/main_window.h"

namespace {

// The canvas's items in order of creation: the dial's 74 (the face, 12 marks with their
// numerals, 48 minute ticks, the centre dot), then the hands' four.
constexpr std::size_t kDialItems = 74;
constexpr std::size_t kHourHand = kDialItems;
constexpr std::size_t kMinuteHand = kDialItems + 1;
constexpr std::size_t kSecondHand = kDialItems + 2;
constexpr std::size_t kHandsDot = kDialItems + 3;
constexpr std::size_t kAllItems = kDialItems + 4;

// Splits on whitespace alone, which suits lists of item ids and coordinates; a list element
// holding a space or braces would come out wrong. An empty string gives an empty vector.
std::vector<std::string> split(const std::string& list) {
  std::istringstream in(list);
  std::vector<std::string> words;
  for (std::string word; in >> word;) words.push_back(word);
  return words;
}

class ClockFaceTest : public testing::Test {
 protected:
  // Tk lists canvas items from the lowest in the stack to the topmost. That matches order of
  // creation as long as nothing is raised or lowered, so the index constants stand for both.
  std::vector<std::string> items() { return split(root.call({".clock", "find", "all"})); }
  std::vector<double> coords(const std::string& item) {
    std::vector<double> values;
    // Four values for a line (both ends) or an oval (two corners of its box), two for a text item.
    for (const auto& word : split(root.call({".clock", "coords", item}))) {
      values.push_back(std::stod(word));
    }
    return values;
  }
  std::string option(const std::string& item, const char* name) {
    return root.call({".clock", "itemcget", item, name});
  }
  // The angle of a line from the dial's centre, in degrees clockwise from 12 o'clock.
  double angle_of(const std::string& item) {
    const auto c = coords(item);
    // Canvas y grows downwards, hence start minus end for the vertical part. Passing x first makes
    // the angle run clockwise from 12: a hand from (200, 200) to (293.5, 200) gives atan2(93.5,
    // 0), which is 90 degrees.
    const double degrees = std::atan2(c[2] - c[0], c[1] - c[3]) * 180.0 / M_PI;
    // atan2 returns negative angles for the left half of the dial, so -90 becomes 270. A rounding
    // error just below zero stays near 0 instead of jumping to almost 360, which would fail the
    // comparisons at 12 o'clock.
    return degrees < -1e-9 ? degrees + 360.0 : std::abs(degrees);
  }
  double length_of(const std::string& item) {
    const auto c = coords(item);
    return std::hypot(c[2] - c[0], c[3] - c[1]);
  }

  // The order of these members matters: the zone is set before local_instant uses it, and the
  // clock, built last on the window and reading `now`, is destroyed first.
  ScopedTimeZone utc{"UTC"};
  Instant now = local_instant(2026, 3, 14, 10, 10, 30);
  tk::MainWindow root;
  // Runs without a chime engine or settings panel. The clock asks the lambda for the time, so a
  // test moves time by assigning `now` and calling tick().
  AnalogueClock clock{root, nullptr, nullptr, [this] { return now; }};
};

TEST_F(ClockFaceTest, DialHasItsSeventyFourItemsThenTheHandsFour) {
  const auto all = items();
  ASSERT_EQ(all.size(), kAllItems);
  std::vector<std::string> expected_types{"oval"};
  for (int hour = 1; hour <= 12; ++hour) {
    expected_types.push_back("line");
    expected_types.push_back("text");
  }
  // Sixty minute positions less the twelve that carry hour marks.
  expected_types.insert(expected_types.end(), 48, "line");
  expected_types.push_back("oval");
  for (std::size_t i = 0; i < expected_types.size(); ++i) {
    EXPECT_EQ(root.call({".clock", "type", all[i]}), expected_types[i]) << "item " << i;
    // The dial's items carry no tag, which tells them apart from the hands' items, tagged "hand".
    EXPECT_EQ(root.call({".clock", "gettags", all[i]}), "") << "item " << i;
  }
  for (int hour = 1; hour <= 12; ++hour) {
    // After the face at 0, each hour takes two places: its mark at 2 * hour - 1 and its numeral at
    // 2 * hour, so 12 stands at 24.
    EXPECT_EQ(option(all[2 * hour], "-text"), std::to_string(hour));
  }
}

TEST_F(ClockFaceTest, DialMarksStandWhereTheyBelong) {
  struct Row {
    const char* mark;
    std::size_t tick;  // position in creation order
    std::vector<double> line;
    std::vector<double> numeral;
  };
  // All follow from centre (200, 200) and radius 170: hour marks run from 170 in to 152, numerals
  // sit at 136, minute ticks run from 170 to 162. Minute 1 lies at 6 degrees, so its outer end is
  // 200 + 170 sin 6 = 217.77 across and 200 - 170 cos 6 = 30.93 down.
  const Row rows[] = {
      {"hour 12", 23, {200, 30, 200, 48}, {200, 64}},
      {"hour 3", 5, {370, 200, 352, 200}, {336, 200}},
      {"hour 6", 11, {200, 370, 200, 352}, {200, 336}},
      {"hour 9", 17, {30, 200, 48, 200}, {64, 200}},
      {"minute 1", 25, {217.77, 30.93, 216.93, 38.89}, {}},
  };
  const auto all = items();
  for (const Row& row : rows) {
    const auto line = coords(all[row.tick]);
    ASSERT_EQ(line.size(), 4u) << row.mark;
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(line[i], row.line[i], 0.01) << row.mark;
    // An empty numeral marks a minute tick, where the next item is another tick or the dot.
    if (!row.numeral.empty()) {
      const auto centre = coords(all[row.tick + 1]);
      EXPECT_NEAR(centre[0], row.numeral[0], 0.01) << row.mark;
      EXPECT_NEAR(centre[1], row.numeral[1], 0.01) << row.mark;
    }
  }
  EXPECT_EQ(coords(all[0]), (std::vector<double>{30, 30, 370, 370}));
  EXPECT_EQ(coords(all[73]), (std::vector<double>{195, 195, 205, 205}));
}

TEST_F(ClockFaceTest, DialColoursWidthsAndFont) {
  struct Row {
    std::size_t item;  // position in creation order
    const char* option;
    const char* value;
  };
  // Values are compared as the text Tk reports, so a width reads "3.0". Items 25 and 72 are the
  // first and last minute ticks.
  const Row rows[] = {
      {0, "-fill", "#16213e"},  {0, "-outline", "#e0e0e0"},
      {0, "-width", "3.0"},     {1, "-fill", "#e0e0e0"},
      {1, "-width", "2.0"},     {1, "-capstyle", "butt"},
      {2, "-fill", "#e0e0e0"},  {2, "-font", "Helvetica 13 bold"},
      {25, "-fill", "#888888"}, {25, "-width", "1.0"},
      {72, "-fill", "#888888"}, {73, "-fill", "#e0e0e0"},
      {73, "-outline", ""},
  };
  const auto all = items();
  for (const Row& row : rows) {
    EXPECT_EQ(option(all[row.item], row.option), row.value) << row.item << " " << row.option;
  }
  EXPECT_EQ(root.call({".clock", "cget", "-background"}), "darkorchid4");
  EXPECT_EQ(root.call({".clock", "cget", "-width"}), "400");
  EXPECT_EQ(root.call({".clock", "cget", "-height"}), "400");
}

TEST_F(ClockFaceTest, HandsPointAtTheTimeRead) {
  struct Row {
    int hour, minute, second;
    double hour_angle, minute_angle, second_angle;
  };
  // The hour hand moves with whole minutes and ignores seconds: 1:30:59 gives 30 + 30 * 0.5 = 45.
  // The minute hand does creep with the seconds: 30 * 6 + 59 * 0.1 = 185.9.
  const Row rows[] = {
      {0, 0, 0, 0, 0, 0},          {12, 0, 0, 0, 0, 0},           {15, 0, 0, 90, 0, 0},
      {1, 30, 59, 45, 185.9, 354}, {23, 59, 30, 359.5, 357, 180}, {10, 10, 30, 305, 63, 180},
  };
  for (const Row& row : rows) {
    // The 400 ms must not show: a sweeping second hand would stand 2.4 degrees further on.
    now = local_instant(2026, 3, 14, row.hour, row.minute, row.second, 400);
    clock.tick();
    // Fetched again after each tick, because a tick replaces the hand items and their ids.
    const auto all = items();
    ASSERT_EQ(all.size(), kAllItems);
    EXPECT_NEAR(angle_of(all[kHourHand]), row.hour_angle, 1e-6) << row.hour << ":" << row.minute;
    EXPECT_NEAR(angle_of(all[kMinuteHand]), row.minute_angle, 1e-6)
        << row.hour << ":" << row.minute;
    EXPECT_NEAR(angle_of(all[kSecondHand]), row.second_angle, 1e-6)
        << row.hour << ":" << row.minute;
  }
}

TEST_F(ClockFaceTest, HandsHaveTheirLengthsWidthsAndStacking) {
  now = local_instant(2026, 3, 14, 15, 0, 0);
  clock.tick();
  const auto all = items();
  const auto hour_hand = coords(all[kHourHand]);
  // At 15:00 the hour hand lies level to the right, so its tip is the centre's 200 plus its length
  // of 93.5.
  EXPECT_NEAR(hour_hand[2], 293.5, 1e-9);
  EXPECT_NEAR(hour_hand[3], 200, 1e-9);
  struct Hand {
    std::size_t index;
    double length;
    const char* width;
  };
  for (const Hand& hand : {Hand{kHourHand, 93.5, "6.0"}, Hand{kMinuteHand, 136, "4.0"},
                           Hand{kSecondHand, 149.6, "2.0"}}) {
    EXPECT_EQ(root.call({".clock", "type", all[hand.index]}), "line");
    EXPECT_NEAR(length_of(all[hand.index]), hand.length, 1e-9);
    EXPECT_EQ(option(all[hand.index], "-width"), hand.width);
    EXPECT_EQ(option(all[hand.index], "-capstyle"), "round");
    EXPECT_EQ(option(all[hand.index], "-fill"), "#e0e0e0");
    EXPECT_EQ(root.call({".clock", "gettags", all[hand.index]}), "hand");
  }
  EXPECT_EQ(root.call({".clock", "type", all[kHandsDot]}), "oval");
  // The same box as the dial's own dot, but created after the hands, so it covers their inner
  // ends.
  EXPECT_EQ(coords(all[kHandsDot]), (std::vector<double>{195, 195, 205, 205}));
  EXPECT_EQ(option(all[kHandsDot], "-outline"), "");
  EXPECT_EQ(root.call({".clock", "gettags", all[kHandsDot]}), "hand");
}

TEST_F(ClockFaceTest, EachTickReplacesExactlyTheFourHandItems) {
  const auto before = items();
  now += std::chrono::seconds(1);
  clock.tick();
  const auto after = items();
  ASSERT_EQ(after.size(), kAllItems);
  EXPECT_TRUE(std::equal(before.begin(), before.begin() + kDialItems, after.begin()));
  for (std::size_t i = kDialItems; i < kAllItems; ++i) {
    // Tk does not reuse an item id within a canvas, so an id missing from the earlier list proves
    // a newly created item.
    EXPECT_EQ(std::find(before.begin(), before.end(), after[i]), before.end()) << after[i];
  }
  EXPECT_EQ(split(root.call({".clock", "find", "withtag", "hand"})),
            std::vector<std::string>(after.begin() + kDialItems, after.end()));
}

TEST_F(ClockFaceTest, WindowIsTitledAndKeepsItsNaturalSize) {
  // Lets Tk finish its pending layout and mapping; until then winfo width and height do not report
  // the laid-out size.
  root.call({"update"});
  EXPECT_EQ(root.call({"wm", "title", "."}), "Tolvane");
  EXPECT_EQ(root.call({"wm", "resizable", "."}), "0 0");
  EXPECT_EQ(root.call({"winfo", "class", "."}), "Tolvane");
  EXPECT_EQ(root.call({"winfo", "width", "."}), root.call({"winfo", "reqwidth", "."}));
  EXPECT_EQ(root.call({"winfo", "height", "."}), root.call({"winfo", "reqheight", "."}));
  // The canvas's highlight ring adds a pixel each side; the padding adds 20.
  EXPECT_EQ(root.call({"winfo", "reqwidth", "."}), "442");
  EXPECT_EQ(root.call({"pack", "info", ".clock"}),
            "-in . -anchor center -expand 0 -fill none -ipadx 0 -ipady 0 -padx 20 -pady 20 "
            "-side top");
}

}  // namespace
