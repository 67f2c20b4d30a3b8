// SPDX-License-Identifier: MIT
#include "tk/prepared_call.h"

#include <tcl.h>

#include "tk/interpreter.h"

namespace tk {

// Turns the fixed words into Tcl objects once, with null marking each slot; a run then fills the
// nulls from left to right and evaluates the whole list.
PreparedCall::PreparedCall(MainWindow& window, std::initializer_list<Part> words)
    : _window(window) {
  _words.reserve(words.size());
  for (const Part& part : words) {
    Tcl_Obj* word = part._word ? to_object(*part._word) : nullptr;
    if (word) {
      Tcl_IncrRefCount(word);
    } else {
      ++_slots;
    }
    _words.push_back(word);
  }
}

PreparedCall::~PreparedCall() {
  for (Tcl_Obj* word : _words) {
    if (word) Tcl_DecrRefCount(word);
  }
}

std::string PreparedCall::operator()(std::initializer_list<Word> slots) const {
  // This check keeps `next` below from running past the end of `slots`.
  if (slots.size() != _slots) throw Error("a prepared call given the wrong number of words");
  CommandWords command(_words.size());
  const Word* next = slots.begin();
  // `command` adds a reference of its own, so dropping it after the run, even on a throw, leaves
  // the kept words alive.
  for (Tcl_Obj* word : _words) command.add(word ? word : to_object(*next++));
  return command.evaluate(_window.interpreter());
}

}  // namespace tk
