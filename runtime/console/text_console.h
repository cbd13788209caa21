// The text console: the 25x80 colour screen, its cursor and the keyboard.
// Every operation changes the screen model and then shows the change: on a
// terminal through the terminal backend, otherwise as plain text on the
// output stream (CR LF for every line end, no escape sequences).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "runtime/console/keyboard.h"
#include "runtime/console/screen_model.h"
#include "runtime/console/terminal_backend.h"
#include "runtime/numeric_types.h"

// The scrolling area is rows 1..24; row 25 belongs to the function-key line.
constexpr int kScrollBottomRow = 24;
constexpr int kFunctionKeyRow = 25;

struct TextConsole {
  ScreenModel screen;
  int foreground = 7;  // 0..31, 16..31 blinking
  int background = 0;  // 0..15
  bool cursorFlag = false;  // set only by MoveCursor's third argument
  bool functionKeyLine = false;
  // While ReadAnswer waits for a key it shows this shape whatever the flag says.
  CursorShape editorCursor = CursorShape::Hidden;
  bool inputIsTerminal = false;
  bool outputIsTerminal = false;
  int outputFd = 1;
  // Stream mode only: the bytes not written yet, those of the operation in
  // progress or, while changes are held, of every operation since the last
  // showing. Reserved once at start and never grown, so printing does not
  // allocate and a signal handler can write it out (terminal_restore.h).
  std::string streamPending;
  // While held, the operations change the model and the pending bytes but
  // show nothing; see HoldChanges.
  bool holding = false;
  std::int64_t lastShownMilliseconds = 0;  // on a terminal: the last refresh
  TerminalBackend terminal;
  Keyboard keyboard;
};

// Takes over the screen and the keyboard found on these descriptors. On a
// terminal the cursor position is not asked for: the model starts at row 1,
// column 1 with a blank screen. An output terminal that cannot show the screen
// (terminal.cannotShowScreen) is left as it is, and so is the keyboard.
void StartConsole(TextConsole& console, int inputFd, int outputFd);
// Writes what is held and gives the terminal back (idempotent). A terminal
// too small for the screen is left showing the screen's rows down to the
// cursor, not the notice to enlarge it.
void StopConsole(TextConsole& console);

// Holding changes, for output that changes far more often than it is worth
// showing (the progress line, once per block): while held, every operation
// changes the screen model, and on a redirected output adds its bytes to the
// pending text, but nothing is shown or written. ShowHeldChanges shows the
// model and writes the pending text (it is also written whenever it would
// outgrow its buffer); ending the hold shows everything at once. The bytes of
// a redirected output are the same as without holding, only in fewer writes.
void HoldChanges(TextConsole& console, bool hold);
void ShowHeldChanges(TextConsole& console);
// On a terminal, as ShowHeldChanges when the last refresh is 100 ms old or
// more, so that a resized terminal, or one given back after a stop, is
// redrawn soon while the held output itself does not change; otherwise nothing.
void ShowHeldChangesWhenDue(TextConsole& console);

// Each of these raises run-time error 5 "Illegal function call" for an
// argument out of range, before anything is changed:
//   SetTextMode   a mode other than 0 (the only screen there is);
//   SetColors     foreground outside 0..31, background outside 0..15;
//   MoveCursor    row outside 1..25, or 25 while the function-key line is on;
//                 column outside 1..80; visible other than 0 or 1;
//   PrintFormatted a format without a "#" field.
void SetTextMode(TextConsole& console, int mode);
void SetColors(TextConsole& console, int foreground, int background);
void ClearScreen(TextConsole& console);
void MoveCursor(TextConsole& console, std::optional<int> row, std::optional<int> column,
                std::optional<int> visible = std::nullopt);
// The line-fit rule applies to these three: an item longer than what is left
// of the row starts on a new row, unless the cursor is in column 1 already.
void PrintText(TextConsole& console, std::string_view text);
void PrintLine(TextConsole& console, std::string_view text);
// Takes any 64-bit value, so that block counts beyond 16 bits show their true
// number; the system's other numbers are 16-bit.
void PrintNumber(TextConsole& console, std::int64_t value);
// The first run of "#" is the field; a value too wide for it is written whole
// behind a "%" marker. No line-fit rule, no line end.
void PrintFormatted(TextConsole& console, std::string_view format, Int16 value);
// "" when no key waits, else 1 character or code 0 and a scan code. Never waits.
// A redirected input that is exhausted ends the program (EndProgram).
std::string PollKey(TextConsole& console);
// As PollKey, called again and again until it gives a key, but sleeping in
// the kernel instead of spinning.
std::string WaitForKey(TextConsole& console);

// Text on the standard output stream at the cursor, as the error reports write
// it: CR goes to column 1, LF to the next row (scrolling), everything else is
// written as a character, with no line-fit rule.
void WriteStreamText(TextConsole& console, std::string_view text);

// The bell (nothing on a redirected output).
void Beep(TextConsole& console);

// The attribute byte of the current colours.
std::uint8_t CurrentAttribute(const TextConsole& console);

// ---------------------------------------------------------------- for the answer editor

// Characters at the cursor in the current colours, wrapping at column 80, with
// no line-fit rule. Every code is a character, control codes included.
void WriteCharacters(TextConsole& console, std::string_view text);
// Column 1 of the next row; scrolls rows 1..24 when on row 24 or 25. Returns
// whether it scrolled.
bool LineEnd(TextConsole& console);
// Puts the function-key labels on row 25 of the model, or blanks the row, in
// the current colours; ShowChanges makes it visible.
void ShowFunctionKeyLine(TextConsole& console, bool on);
// Makes the screen (or the stream) show what the model holds now, with the
// cursor shape that is in force; nothing while changes are held.
void ShowChanges(TextConsole& console);
// Blocks until the keyboard gives something other than Key::Kind::None,
// showing the screen first and again between short waits, so that a resized
// terminal is redrawn while the program waits.
Key NextKey(TextConsole& console);
