// SPDX-License-Identifier: MIT
#pragma once

#include <functional>
#include <string>

#include "tk/main_window.h"

namespace tk {

// A global Tcl variable that widgets show and edit; C++ reads and writes it by value only,
// as standard UTF-8. Tcl holds text in a form of its own, with NUL as two bytes and
// characters beyond U+FFFF as surrogate pairs, so every value is converted on the way. What
// comes out need not be valid UTF-8: an edit can leave half of a surrogate pair. The variable
// is removed when the handle goes.
class TextVar {
 public:
  TextVar(MainWindow& window, std::string name, const std::string& initial);
  TextVar(const TextVar&) = delete;
  TextVar& operator=(const TextVar&) = delete;
  ~TextVar();

  const std::string& name() const { return _name; }
  std::string get() const;
  void set(const std::string& text);

  // Runs `action` after every write to the variable from here on, a widget's edit or set()
  // alike. What `action` throws fails the write.
  void on_write(std::function<void()> action);

 private:
  void stop_watching();

  MainWindow& _window;
  std::string _name;
  std::function<void()> _on_write;
};

}  // namespace tk
