// SPDX-License-Identifier: MIT
#include "tests/support/scoped_env.h"

#include <cstdlib>

namespace {

// An empty optional removes the variable, while an empty string leaves it set with no text.
void put(const std::string& name, const std::optional<std::string>& value) {
  if (value) {
    setenv(name.c_str(), value->c_str(), 1);
  } else {
    unsetenv(name.c_str());
  }
}

}  // namespace

ScopedEnv::ScopedEnv(std::string name, const std::optional<std::string>& value)
    : _name(std::move(name)) {
  // Copied before put runs, since changing the environment can invalidate getenv's pointer; if the
  // variable was unset, _previous stays empty and the destructor removes it again.
  if (const char* old = std::getenv(_name.c_str())) _previous = old;
  put(_name, value);
}

ScopedEnv::~ScopedEnv() {
  put(_name, _previous);
}
