// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>

#include "tests/support/temp_folder.h"
#include "tk/main_window.h"
#include "tk/one_shot_timer.h"
#include "tk/prepared_call.h"
#include "tk/text_var.h"

namespace {

// The texts hold what Tcl acts on when it parses a script: a bracketed command, a variable, an
// unbalanced brace, separators and a trailing backslash.
TEST(TkLayer, EveryWordIsPassedAsItIsNeverParsed) {
  tk::MainWindow root;
  const TempFolder folder;
  // Would exist only if the bracketed text had been run as a command.
  const std::string marker = (folder.path() / "ran").string();
  for (const std::string& text : {"[exec touch " + marker + "]", std::string("$env(HOME)"),
                                  std::string("a b {c"), std::string("x;y\nz\\")}) {
    EXPECT_EQ(root.call({"set", "word", text}), text);
    // Tcl counts characters and size() counts bytes; they agree because every text here is ASCII.
    EXPECT_EQ(root.call({"string", "length", text}), std::to_string(text.size()));
  }
  EXPECT_FALSE(std::filesystem::exists(marker));
}

TEST(TkLayer, ANumberReadsAsTclWouldWriteItAndKeepsItsValue) {
  tk::MainWindow root;
  for (const double value : {293.5, 200.0, 0.1, -0.0, 149.6, 1.0 / 3, 0.0001, 1e-5, 1e15, 9.9e16,
                             1e20, -123.25, 5e-324}) {
    // The word "$x * 1.0" further down reaches expr unsubstituted, and expr itself reads the
    // variable, so x must be set first.
    const std::string text = root.call({"set", "x", value});
    // A new double that Tcl makes gets Tcl's own text.
    EXPECT_EQ(text, root.call({"expr", "$x * 1.0"})) << value;
    EXPECT_EQ(std::strtod(text.c_str(), nullptr), value) << text;
    // -0.0 compares equal to 0.0, so the check above would miss a lost sign.
    EXPECT_EQ(std::signbit(std::strtod(text.c_str(), nullptr)), std::signbit(value)) << text;
  }
}

TEST(TkLayer, APreparedCallPutsEachRunsWordsInItsSlotsInOrder) {
  tk::MainWindow root;
  const tk::PreparedCall join(root, {"string", "cat", "[kept]", tk::kSlot, " ", tk::kSlot, 0.5});
  // The slots take "$a {b" and 7; the fixed 0.5 follows the 7 with nothing between them, hence
  // "70.5".
  EXPECT_EQ(join({"$a {b", 7}), "[kept]$a {b 70.5");
  EXPECT_EQ(join({2.25, "x;y"}), "[kept]2.25 x;y0.5");
  // Two slots and one word: a run must fill every slot.
  EXPECT_THROW(join({"one"}), tk::Error);
}

TEST(TkLayer, ATclErrorBecomesAnExceptionWithTclsMessage) {
  tk::MainWindow root;
  try {
    root.call({"no_such_command", "x"});
    FAIL() << "no exception";
  } catch (const tk::Error& error) {
    EXPECT_STREQ(error.what(), "invalid command name \"no_such_command\"");
  }
  // The exception crosses Tcl on its way: thrown inside the command, it comes out of root.call as
  // a tk::Error with the same message.
  const tk::Command fails =
      root.define("fails", [] { throw std::runtime_error("the C++ side failed"); });
  EXPECT_THROW(
      {
        try {
          root.call({"fails"});
        } catch (const tk::Error& error) {
          EXPECT_STREQ(error.what(), "the C++ side failed");
          // Rethrown so that EXPECT_THROW still sees the exception once its message is checked.
          throw;
        }
      },
      tk::Error);
}

TEST(TkLayer, WhatAHandleRegisteredGoesWithIt) {
  tk::MainWindow root;
  int runs = 0;
  {
    const tk::Command command = root.define("tolvane_counted", [&runs] { ++runs; });
    const tk::TextVar var(root, "tolvane_shown", "text");
    // Declared after the variable, so destroyed before it: a label still alive when its
    // -textvariable is unset makes Tk create the variable again, and the "info exists" check would
    // find it.
    const tk::Widget frame(root, {"frame", ".held"});
    root.call({"label", ".held.label", "-textvariable", var.name()});
    root.call({command.name()});
    EXPECT_EQ(runs, 1);
  }
  EXPECT_EQ(root.call({"info", "commands", "tolvane_counted"}), "");
  EXPECT_EQ(root.call({"info", "exists", "tolvane_shown"}), "0");
  EXPECT_EQ(root.call({"winfo", "exists", ".held"}), "0");
  EXPECT_EQ(root.call({"winfo", "exists", ".held.label"}), "0");
  // A handle whose command or widget a script removed first goes quietly, and leaves alone
  // what has taken the name since.
  {
    const tk::Command command = root.define("tolvane_renamed", [&runs] { ++runs; });
    const tk::Widget frame(root, {"frame", ".gone"});
    // Renaming a command to the empty string deletes it, so the proc below takes a name that the
    // handle still holds.
    root.call({"rename", command.name(), ""});
    root.call({"proc", "tolvane_renamed", "", "return kept"});
    root.call({"destroy", ".gone"});
  }
  EXPECT_EQ(root.call({"tolvane_renamed"}), "kept");
  // Still 1 from the first block: calling the name reached the proc, not the lambda.
  EXPECT_EQ(runs, 1);
}

TEST(TkLayer, AnErrorInTheEventLoopIsReportedOnStandardErrorWithoutADialog) {
  tk::MainWindow root;
  const tk::Command fails =
      root.define("fails", [] { throw std::runtime_error("a callback failed"); });
  tk::OneShotTimer failing(root, [] { throw std::runtime_error("a timer failed"); });
  tk::OneShotTimer stop(root, [&root] { root.call({"destroy", "."}); });
  // Queued now but run only by the event loop, so this error, like the timer's, has no root.call
  // to throw from.
  root.call({"after", 0, "fails"});
  failing.arm(10);
  // Destroying the main window ends run(); 200 ms leaves time for the failures at 0 and 10 ms to
  // come first.
  stop.arm(200);
  testing::internal::CaptureStderr();
  root.run();
  const std::string printed = testing::internal::GetCapturedStderr();
  EXPECT_NE(printed.find("tolvane: a callback failed\n"), std::string::npos) << printed;
  EXPECT_NE(printed.find("tolvane: a timer failed\n"), std::string::npos) << printed;
}

TEST(TkLayer, ArmingATimerAgainReplacesThePendingRun) {
  tk::MainWindow root;
  int runs = 0;
  tk::OneShotTimer timer(root, [&runs] { ++runs; });
  timer.arm(20);
  timer.arm(30);
  timer.arm(40);
  // Were each arm a run of its own, those at 20, 30 and 40 ms would all come before the stop at
  // 150 ms, and runs would be 3.
  EXPECT_TRUE(timer.armed());
  tk::OneShotTimer stop(root, [&root] { root.call({"destroy", "."}); });
  stop.arm(150);
  root.run();
  EXPECT_EQ(runs, 1);
  EXPECT_FALSE(timer.armed());
}

TEST(TkLayer, TextVariablesHoldAnyTextByValue) {
  tk::MainWindow root;
  tk::TextVar var(root, "test_var", "initial");
  EXPECT_EQ(var.get(), "initial");
  EXPECT_EQ(root.call({"set", "test_var"}), "initial");
  // The length 10 is given because a plain literal would end at its NUL, after 3 characters. The
  // second text is one character of four UTF-8 bytes.
  const std::string texts[] = {std::string("nul\0inside", 10), "\xf0\x9f\x98\x80", "[x] $y {"};
  for (const std::string& text : texts) {
    var.set(text);
    EXPECT_EQ(var.get(), text);
  }
  // 9 is the length of the literal word "$test_var"; the value left by the loop, "[x] $y {", has 8
  // characters.
  EXPECT_EQ(root.call({"string", "length", "$test_var"}), "9") << "no substitution";
}

}  // namespace
