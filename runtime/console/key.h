// One key as the program sees it: a PC character code, or code 0 and a PC scan
// code, or one of the few things a keyboard reports that are not codes.
// Shared by the key decoder (bytes to keys), the keyboard (fd to keys) and the
// answer editor (keys to edits). The scan codes are named here and nowhere else.
#pragma once

#include <cstdint>
#include <string>

// The PC keyboard's scan codes of the keys that have no character code, as
// they follow code 0 in a key's text. Only combinations a PC keyboard gives a
// code for are here; Ctrl+PgUp is one that PollKey still discards.
enum class ScanCode : std::uint8_t {
  None = 0,  // in the decoder's tables: the PC has no code for this combination
  CtrlTwo = 3,
  ShiftTab = 15,
  // Alt with a letter, in the keyboard's rows: Q..P, A..L, Z..M.
  AltQ = 16, AltW, AltE, AltR, AltT, AltY, AltU, AltI, AltO, AltP,
  AltA = 30, AltS, AltD, AltF, AltG, AltH, AltJ, AltK, AltL,
  AltZ = 44, AltX, AltC, AltV, AltB, AltN, AltM,
  F1 = 59, F2, F3, F4, F5, F6, F7, F8, F9, F10,
  Home = 71, Up = 72, PageUp = 73, Left = 75, Right = 77, End = 79, Down = 80, PageDown = 81,
  Insert = 82, Delete = 83,
  ShiftF1 = 84, ShiftF2, ShiftF3, ShiftF4, ShiftF5, ShiftF6, ShiftF7, ShiftF8, ShiftF9, ShiftF10,
  CtrlF1 = 94, CtrlF2, CtrlF3, CtrlF4, CtrlF5, CtrlF6, CtrlF7, CtrlF8, CtrlF9, CtrlF10,
  AltF1 = 104, AltF2, AltF3, AltF4, AltF5, AltF6, AltF7, AltF8, AltF9, AltF10,
  CtrlPrintScreen = 114, CtrlLeft = 115, CtrlRight = 116, CtrlEnd = 117, CtrlPageDown = 118, CtrlHome = 119,
  AltOne = 120, AltTwo, AltThree, AltFour, AltFive, AltSix, AltSeven,
  CtrlPageUp = 132,
  F11 = 133, F12 = 134, ShiftF11 = 135, ShiftF12 = 136, CtrlF11 = 137, CtrlF12 = 138, AltF11 = 139, AltF12 = 140,
};

// The text of a key without a character code: code 0, then its scan code.
inline std::string ExtendedKeyText(ScanCode scan) { return std::string{'\0', static_cast<char>(scan)}; }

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
