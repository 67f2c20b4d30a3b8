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
  std::string _name;
  std::optional<std::string> _previous;
};
