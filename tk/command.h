#pragma once

#include <initializer_list>
#include <vector>

#include "tk/main_window.h"

namespace tk {

// A Tk command run again and again, as the clock's tick runs its drawing every second. The
// words that never change are made once and kept as shared Tcl objects, which also keep what
// Tcl learns from them: the command a name resolves to, the index of a subcommand. Made
// afresh for every call, they cost an allocation and a free each, and those lookups again.
class Command {
 public:
  Command(MainWindow& window, std::initializer_list<Word> words);
  Command(const Command&) = delete;
  Command& operator=(const Command&) = delete;
  ~Command();

  // Runs the command with `fill` in its slots, in order; there must be one word for each.
  void run(std::initializer_list<Word> fill = {});

 private:
  MainWindow& window_;
  std::vector<Tcl_Obj*> words_;
  std::vector<std::size_t> slots_;
};

}  // namespace tk
