// SPDX-License-Identifier: MIT
#pragma once

// Inside the Tk layer only: what a MainWindow holds of Tcl.
#include <tcl.h>

#include <string>
#include <vector>

#include "tk/main_window.h"

namespace tk {

struct Interpreter {
  Tcl_Interp* interp = nullptr;
  Tcl_Encoding utf8 = nullptr;
};

// A new object holding `word`, with no reference counted yet.
Tcl_Obj* to_object(const Word& word);

// The words of one command, each held by a reference of its own while the command runs.
class CommandWords {
 public:
  explicit CommandWords(std::size_t count) { _words.reserve(count); }
  CommandWords(const CommandWords&) = delete;
  CommandWords& operator=(const CommandWords&) = delete;
  ~CommandWords() {
    for (Tcl_Obj* word : _words) Tcl_DecrRefCount(word);
  }

  void add(Tcl_Obj* word) {
    Tcl_IncrRefCount(word);
    _words.push_back(word);
  }

  // Runs the command and returns its result; a Tcl error becomes an Error.
  std::string evaluate(Interpreter& tcl) const;

 private:
  std::vector<Tcl_Obj*> _words;
};

}  // namespace tk
