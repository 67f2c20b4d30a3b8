#pragma once

#include <string>

#include "tk/main_window.h"

namespace tk {

// A global Tcl variable that widgets show and edit; C++ reads and writes it by value only.
class TextVar {
 public:
  TextVar(MainWindow& window, std::string name, const std::string& initial);

  const std::string& name() const { return name_; }
  std::string get() const;
  void set(const std::string& text);

 private:
  MainWindow& window_;
  std::string name_;
};

}  // namespace tk
