// SPDX-License-Identifier: MIT
#pragma once

#include <concepts>
#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

#include "tk/main_window.h"

struct Tcl_Obj;

namespace tk {

// Marks the place of a word that each run of a PreparedCall gives anew.
struct Slot {};
inline constexpr Slot kSlot{};

// A command that runs again and again with only some of its words changing, as a hand drawn
// every second. The words that stay are made into Tcl objects once, rather than made and freed
// with every run, and Tcl keeps what it has learnt of them, such as the command a name stands
// for.
class PreparedCall {
 public:
  // A word that stays, or kSlot.
  class Part {
   public:
    Part(const char* text) : _word(std::in_place, text) {}
    Part(const std::string& text) : _word(std::in_place, text) {}
    template <std::integral Number>
    Part(Number number) : _word(std::in_place, number) {}
    Part(double number) : _word(std::in_place, number) {}
    Part(Slot) {}

   private:
    friend class PreparedCall;
    std::optional<Word> _word;
  };

  PreparedCall(MainWindow& window, std::initializer_list<Part> words);
  PreparedCall(const PreparedCall&) = delete;
  PreparedCall& operator=(const PreparedCall&) = delete;
  ~PreparedCall();

  // Runs the command with `slots` in the places of kSlot, in order, and returns its result.
  std::string operator()(std::initializer_list<Word> slots = {}) const;

 private:
  MainWindow& _window;
  std::vector<Tcl_Obj*> _words;  // null where a slot is
  std::size_t _slots = 0;
};

}  // namespace tk
