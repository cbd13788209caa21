// The key decoder: a pure, incremental translation of the bytes a terminal
// sends, with their arrival time, into PC keys. Bytes are consumed only when
// they form a complete key; a prefix of a key waits for more bytes, and for at
// most the escape delay after the last byte arrived.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "runtime/console/key.h"

// How long a lone Esc, or a started sequence, waits for its next byte.
constexpr int kDefaultEscapeDelayMilliseconds = 50;

struct KeyDecoder {
  std::string pending;             // bytes received and not yet decoded
  std::int64_t lastByteTime = 0;   // milliseconds, when the newest pending byte arrived
  int escapeDelay = kDefaultEscapeDelayMilliseconds;
  // TERM=linux: CSI 25~ .. 34~ are Shift+F1..F8 (the console keymaps);
  // elsewhere (rxvt, the kernel's built-in map) they are Shift+F3..F10.
  bool linuxConsoleKeys = false;
  // The terminal marks a BREAK condition as FF 00 00 and doubles a literal FF.
  bool breakMarks = false;
};

// Takes the terminal type (may be null) and the ESCDELAY value in
// milliseconds (may be null; a value that is not a whole number from 0 to
// 10000 keeps the default).
void ConfigureKeyDecoder(KeyDecoder& decoder, const char* term, const char* escapeDelay);

// Adds bytes that arrived at time now (milliseconds on a steady clock).
void FeedKeyBytes(KeyDecoder& decoder, std::string_view bytes, std::int64_t now);

// The next key at time now: Kind::None while nothing complete is pending
// (nothing at all, or a prefix that is still within the escape delay). Never
// returns Kind::EndOfInput.
// Once the delay has run out, a lone Esc is the Esc key, Esc followed by one
// character is Alt with that character, and any other cut-short sequence or
// character is discarded whole; none of its bytes are ever typed.
Key DecodeKey(KeyDecoder& decoder, std::int64_t now);

// Milliseconds until the pending bytes settle by time (0 when they already
// have), or -1 when nothing is pending.
int MillisecondsUntilSettled(const KeyDecoder& decoder, std::int64_t now);

// Drops every pending byte.
void ForgetPendingBytes(KeyDecoder& decoder);
