// The text console: the 25x80 colour screen, its cursor and the keyboard.
// Every operation changes the screen model and then shows the change: on a
// terminal through the terminal backend, otherwise as plain text on the
// output stream (CR LF for every line end, no escape sequences).
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "runtime/keyboard.h"
#include "runtime/numeric_types.h"
#include "runtime/screen_model.h"
#include "runtime/terminal_backend.h"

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
  TerminalBackend terminal;
  Keyboard keyboard;
};

// Takes over the screen and the keyboard found on these descriptors.
void StartConsole(TextConsole& console, int inputFd, int outputFd);
// Gives the terminal back (idempotent).
void StopConsole(TextConsole& console);

void SetTextMode(TextConsole& console, int mode);
void SetColors(TextConsole& console, int foreground, int background);
void ClearScreen(TextConsole& console);
void MoveCursor(TextConsole& console, std::optional<int> row, std::optional<int> column,
                std::optional<int> visible = std::nullopt);
void PrintText(TextConsole& console, std::string_view text);
void PrintLine(TextConsole& console, std::string_view text);
void PrintNumber(TextConsole& console, Int16 value);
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
