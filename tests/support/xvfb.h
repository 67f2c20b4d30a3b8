#pragma once

#include <sys/types.h>

#include <string>

// A private X server for the tests, on a display number it picks itself; DISPLAY points at it
// while it runs.
class Xvfb {
 public:
  Xvfb();
  Xvfb(const Xvfb&) = delete;
  Xvfb& operator=(const Xvfb&) = delete;
  ~Xvfb();

  const std::string& display() const { return display_; }
  pid_t pid() const { return pid_; }

 private:
  pid_t pid_;
  std::string display_;
};
