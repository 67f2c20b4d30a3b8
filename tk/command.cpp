/*
 * Keeps a command as an array of Tcl objects, with a counted reference to each fixed word and a
 * null at each slot. A run lends the caller's words to the slots for one evaluation, so the
 * destructor releases only what the constructor took.
 */
#include "tk/command.h"

#include <tcl.h>

#include <algorithm>

namespace tk {

Command::Command(MainWindow& window, std::initializer_list<Word> words) : window_(window) {
  words_.reserve(words.size());
  for (const Word& word : words) {
    if (word.obj()) {
      Tcl_IncrRefCount(word.obj());
    } else {
      slots_.push_back(words_.size());
    }
    words_.push_back(word.obj());
  }
}

Command::~Command() {
  for (Tcl_Obj* word : words_) {
    if (word) Tcl_DecrRefCount(word);
  }
}

void Command::run(std::initializer_list<Word> fill) {
  if (fill.size() != slots_.size() ||
      std::any_of(fill.begin(), fill.end(), [](const Word& word) { return !word.obj(); })) {
    throw Error("a prepared command takes one word for each of its slots");
  }
  auto next = fill.begin();
  for (const std::size_t place : slots_) words_[place] = (next++)->obj();
  const int status = Tcl_EvalObjv(window_.interp(), static_cast<int>(words_.size()), words_.data(),
                                  TCL_EVAL_GLOBAL);
  // Emptied before the status is checked, so that a failed command leaves no borrowed word behind
  // either.
  for (const std::size_t place : slots_) words_[place] = nullptr;
  if (status != TCL_OK) throw Error(Tcl_GetStringResult(window_.interp()));
}

}  // namespace tk
