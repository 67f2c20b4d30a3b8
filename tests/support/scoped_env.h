// SPDX-License-Identifier: MIT
#pragma once

#include <optional>
#include <string>

// Sets an environment variable, or removes it, for the scope of a test, and restores what it
// was afterwards.
class ScopedEnv {
 public:
  ScopedEnv(std::string name, const std::optional<std::string>& value);
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;
  ~ScopedEnv();

 private:
  std::string name_;
  std::optional<std::string> previous_;
};
