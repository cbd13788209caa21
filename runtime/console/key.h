// One key as the program sees it: a PC character code, or code 0 and a PC scan
// code, or one of the few things a keyboard reports that are not codes.
// Shared by the key decoder (bytes to keys) and the keyboard (fd to keys).
#pragma once

#include <string>

struct Key {
  enum class Kind {
    None,        // nothing is waiting (only when not asked to wait)
    Code,        // text holds 1 character code, or 2: code 0 and a PC scan code
    Break,       // Ctrl+Break (or its substitute key); Ctrl+C is Code "\x03"
    Discarded,   // a complete key without a PC code (Ctrl+PgUp, Alt+8, unknown sequence)
    EndOfInput,  // the redirected stream is exhausted, or the terminal hung up
  };
  Kind kind = Kind::None;
  std::string text;
};
