// The keyboard: bytes from the standard input turned into PC keys.
// On a terminal the bytes go through the key decoder (escape sequences, UTF-8,
// the lone-Esc timeout); from a redirected stream every byte is one key.
// Keys typed while the program computes stay queued and come out in order.
#pragma once

#include <string>

#include "runtime/console/key.h"
#include "runtime/console/key_decoder.h"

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
// ran out. Never consumes half a key sequence. On a terminal the descriptor is
// only ever polled, never switched to non-blocking mode.
// A redirected stream gives every byte as a Code of one character, and
// EndOfInput once it is exhausted; it is read one byte per key, so nothing
// beyond the last key taken is consumed from a shared stream. A terminal gives
// EndOfInput when it hangs up.
Key ReadKey(Keyboard& keyboard, int waitMilliseconds);

// Throws away every key typed so far (the error pause does this): the
// decoder's pending bytes and the terminal's input queue. A redirected stream
// is left alone, since its bytes are the script of the run, not typed keys.
void DiscardTypedKeys(Keyboard& keyboard);
