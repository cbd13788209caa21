// The keyboard: bytes from the standard input turned into PC keys.
// On a terminal the bytes go through the key decoder (escape sequences, UTF-8,
// the lone-Esc timeout); from a redirected stream every byte is one key.
// Keys typed while the program computes stay queued and come out in order.
#pragma once

#include <string>

#include "runtime/key_decoder.h"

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

struct Keyboard {
  int fd = 0;
  bool isTerminal = false;
  KeyDecoder decoder;
  bool endOfInput = false;
};

// Reads ESCDELAY and TERM for the decoder when fd is a terminal.
void StartKeyboard(Keyboard& keyboard, int fd, bool isTerminal);

// The next key. Waits at most waitMilliseconds for one (0: return at once;
// a negative value: wait as long as it takes). Returns Kind::None when the wait
// ran out. Never consumes half a key sequence.
Key ReadKey(Keyboard& keyboard, int waitMilliseconds);

// Throws away every key typed so far (the error pause does this).
void DiscardTypedKeys(Keyboard& keyboard);
