// The answer line editor: the one way the user types text. It writes the
// prompt, lets the user edit one line of up to 255 characters with the keys of
// a PC keyboard, and returns the line exactly as typed when Enter is pressed.
#pragma once

#include <array>
#include <string>
#include <string_view>

#include "runtime/console/keyboard.h"
#include "runtime/console/text_console.h"

constexpr int kAnswerLengthLimit = 255;
// An answer starting in column 81 (a wrap pending) with 255 characters, the
// cursor behind them, covers five screen rows.
constexpr int kAnswerRowsMax = 5;

// One answer while it is typed.
struct AnswerLine {
  std::string text;
  int position = 0;  // 0..text.size(): the editing position
  bool insertMode = false;
  // Where the answer starts on the screen. The answer runs on from there in
  // screen order; screenRows[k] is the row holding its k-th screen row, so
  // screenRows[0] is the start row. Rows move up when the screen scrolls
  // (except row 25, which never scrolls).
  int startColumn = 1;  // 1..81
  std::array<int, kAnswerRowsMax> screenRows{};
  int rowsInUse = 1;
};

// Prints the prompt at the cursor (no line-fit rule), reads one answer and
// returns it. Enter puts the cursor back where it stood when Enter was pressed
// and performs a line end from there.
// Ctrl+C and Ctrl+Break end the program through EndOnBreak with the cursor
// behind the answer; a redirected input that ends before a CR raises
// run-time error 62 "Input past end of file".
std::string ReadAnswer(TextConsole& console, std::string_view prompt);

// The editing itself, for driving with keys one at a time.
// An empty answer at the cursor, insert mode off.
AnswerLine StartAnswerLine(const TextConsole& console);
// Applies one key to the answer and the screen model; true when the key was
// Enter and the answer is complete (the line end is done). Break keys and the
// end of a redirected input do not return (see ReadAnswer).
bool ApplyKey(AnswerLine& line, TextConsole& console, const Key& key);
