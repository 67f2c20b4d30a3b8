// SPDX-License-Identifier: MIT
#pragma once

#include <sys/types.h>

#include <string>

// A private X server for the tests, on a display number it picks itself.
class Xvfb {
 public:
  Xvfb();
  Xvfb(const Xvfb&) = delete;
  Xvfb& operator=(const Xvfb&) = delete;
  ~Xvfb();

  const std::string& display() const { return _display; }
  pid_t pid() const { return _pid; }
  // Ends the server, as a logout or a crash of the display does.
  void stop();

 private:
  pid_t _pid;
  std::string _display;
};
