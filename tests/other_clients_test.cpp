// SPDX-License-Identifier: MIT
// What another program on the same display can do to the real clock: nothing that runs code.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "tests/support/child_process.h"
#include "tests/support/program_under_test.h"
#include "tests/support/silent_audio.h"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// Each test gives the clock scripts that would create a marker file, by Tk's send or through X
// resources, then closes the clock and checks that no marker exists. start() installs the program
// with its chimes off and waits for its window, which close() later uses to end it and check its
// exit code. Resources have to be set before start(), and markers are looked for after close(),
// when the clock can no longer run anything.
class OtherClients : public testing::Test {
 protected:
  // Resources belong to the display and outlast the clock, so they are cleared for whatever runs
  // there next. Members are destroyed after this body, so x is still usable.
  ~OtherClients() override { x.set_resources(""); }

  void start() {
    program = std::make_unique<ChildProcess>(install_program(folder, kChimesOff), silent_audio(),
                                             folder.path());
    window = x.wait_viewable("Tolvane", 10s);
    ASSERT_TRUE(window);
  }
  void close() {
    x.send_delete_window(*window);
    EXPECT_EQ(program->wait(10s), 0);
  }
  fs::path marker(int i) const { return folder.path() / ("ran-" + std::to_string(i)); }
  // A Tcl command: if an interpreter evaluates it, exec runs touch and the marker appears.
  std::string touch(int i) const { return "exec touch " + marker(i).string(); }

  TempFolder folder;
  XWindowProbe x;
  std::unique_ptr<ChildProcess> program;
  std::optional<unsigned long> window;
};

TEST_F(OtherClients, NoneCanSendTheClockAScript) {
  start();
  // Another Tk program on the display lists the registered interpreters and sends to ours.
  const fs::path script = folder.path() / "peer.tcl";
  const fs::path result = folder.path() / "peer.out";
  std::ofstream(script) << "wm withdraw .\n"
                           "set out [open [lindex $argv 0] w]\n"
                           "puts $out [winfo interps]\n"
                           "puts $out [catch {send tolvane [lindex $argv 1]} message]\n"
                           "puts $out $message\n"
                           "close $out\n"
                           "exit\n";
  const TempFolder peer_output;
  // The peer gets the result path as argument 0 and the script to send as argument 1.
  ChildProcess peer({"wish8.6", script.string(), result.string(), touch(1)}, {},
                    peer_output.path().string());
  ASSERT_EQ(peer.wait(20s), 0) << peer.standard_error();
  std::ifstream lines(result);
  std::string interps, failed, message;
  // The lines are read in the order the peer wrote them: the interpreters, the result of catch,
  // and the message. Tcl's catch gives 1 for an error, so "1" means that the send failed.
  std::getline(lines, interps);
  std::getline(lines, failed);
  std::getline(lines, message);
  // A list with the peer in it shows that listing works on this display, which gives the clock's
  // absence from it a meaning.
  EXPECT_NE(interps, "") << "the peer lists itself";
  EXPECT_EQ(interps.find("tolvane"), std::string::npos) << interps;
  EXPECT_EQ(failed, "1") << message;
  EXPECT_EQ(message, "no application named \"tolvane\"");
  close();
  EXPECT_FALSE(fs::exists(marker(1)));
}

TEST_F(OtherClients, NoXResourceCanPutAScriptIntoTheClock) {
  // Six resources, each with its own marker number, so a failure names the one that ran.
  x.set_resources("*Entry.xScrollCommand: " + touch(1) + "\n" +
                  "*Entry.validate: all\n"
                  "*Entry.validateCommand: " +
                  touch(2) + "\n" + "*Entry.invalidCommand: " + touch(3) + "\n" +
                  "*Canvas.xScrollCommand: " + touch(4) + "\n" + "*Canvas.yScrollCommand: " +
                  touch(5) + "\n" + "*Button.command: " + touch(6) + "\n");
  start();
  // Focus and a key press are what validation runs on.
  retype_interval(x, *window, "45");
  close();
  for (int i = 1; i <= 6; ++i) EXPECT_FALSE(fs::exists(marker(i))) << "resource " << i << " ran";
}

}  // namespace
