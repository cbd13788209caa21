// The answer line editor: the answer's place on the screen, one function per
// editing key, and the one dispatch from keys to those functions.
// Divisions: the answer on the screen; editing keys; dispatch; ReadAnswer.
#include "runtime/console/answer_editor.h"

#include <algorithm>

#include "runtime/run_time_errors.h"

namespace {

// ---------------------------------------------------------------- the answer on the screen

int Length(const AnswerLine& line) { return static_cast<int>(line.text.size()); }

// Characters of the answer, and the cells behind its end, in screen order.
int OffsetOf(const AnswerLine& line, int index) { return line.startColumn - 1 + index; }
int RowIndexOf(const AnswerLine& line, int index) { return OffsetOf(line, index) / kScreenColumns; }
int ColumnOf(const AnswerLine& line, int index) { return OffsetOf(line, index) % kScreenColumns + 1; }

// The answer grows onto a new screen row by a line end from its last row, so
// that it scrolls exactly as other output does. When the screen scrolled, the
// rows already in use moved up with it, all but row 25.
void AddScreenRowsUpTo(AnswerLine& line, TextConsole& console, int rowIndex) {
  while (line.rowsInUse <= rowIndex) {
    console.screen.cursorRow = line.screenRows[line.rowsInUse - 1];
    console.screen.cursorColumn = kWrapPendingColumn;
    if (LineEnd(console)) {
      for (int k = 0; k < line.rowsInUse; ++k) {
        if (line.screenRows[k] <= kScrollBottomRow) --line.screenRows[k];
      }
    }
    line.screenRows[line.rowsInUse++] = console.screen.cursorRow;
  }
}

// Shows the answer's cells from..to-1 again: its characters, and blanks for
// cells behind its end (freed by a deletion). Each screen row's part is one write.
void Redraw(AnswerLine& line, TextConsole& console, int from, int to) {
  while (from < to) {
    const int rowIndex = RowIndexOf(line, from);
    AddScreenRowsUpTo(line, console, rowIndex);
    const int rowEnd = std::min(to, (rowIndex + 1) * kScreenColumns - (line.startColumn - 1));
    // A row may lie wholly behind the answer's new end (a deletion of more
    // than one row's worth): it gets blanks only.
    const int textEnd = std::max(from, std::min(rowEnd, Length(line)));
    console.screen.cursorRow = line.screenRows[rowIndex];
    console.screen.cursorColumn = ColumnOf(line, from);
    if (textEnd > from) {
      const std::string_view text = line.text;
      WriteCharacters(console, text.substr(std::size_t(from), std::size_t(textEnd - from)));
    }
    WriteCharacters(console, kBlankRow.substr(0, static_cast<std::size_t>(rowEnd - textEnd)));
    from = rowEnd;
  }
}

// The cursor at the editing position. Behind a character in column 80 with no
// row below in use yet, it waits there as a wrap pending, so that Enter after
// exactly filled rows gives no empty row.
void PlaceCursor(const AnswerLine& line, TextConsole& console) {
  const int rowIndex = RowIndexOf(line, line.position);
  if (rowIndex < line.rowsInUse) {
    console.screen.cursorRow = line.screenRows[rowIndex];
    console.screen.cursorColumn = ColumnOf(line, line.position);
  } else {
    console.screen.cursorRow = line.screenRows[line.rowsInUse - 1];
    console.screen.cursorColumn = kWrapPendingColumn;
  }
}

bool IsWordCharacter(char code) {
  return (code >= '0' && code <= '9') || (code >= 'A' && code <= 'Z') || (code >= 'a' && code <= 'z');
}

// ---------------------------------------------------------------- editing keys

// Overwrites or inserts one character; false (with a beep) when the answer is full.
bool TypeCharacter(AnswerLine& line, TextConsole& console, char code) {
  const std::size_t at = static_cast<std::size_t>(line.position);
  if (!line.insertMode && line.position < Length(line)) {
    line.text[at] = code;
    Redraw(line, console, line.position, line.position + 1);
  } else {
    if (Length(line) >= kAnswerLengthLimit) {
      Beep(console);
      return false;
    }
    line.text.insert(at, 1, code);
    Redraw(line, console, line.position, Length(line));
  }
  ++line.position;
  return true;
}

void DeleteBeforeCursor(AnswerLine& line, TextConsole& console) {
  if (line.text.empty()) return;
  const int oldLength = Length(line);
  // At the start there is nothing before the cursor: the character under it goes.
  if (line.position > 0) --line.position;
  line.text.erase(static_cast<std::size_t>(line.position), 1);
  Redraw(line, console, line.position, oldLength);
}

void DeleteAtCursor(AnswerLine& line, TextConsole& console) {
  if (line.position == Length(line)) return;
  const int oldLength = Length(line);
  line.text.erase(static_cast<std::size_t>(line.position), 1);
  Redraw(line, console, line.position, oldLength);
}

void DeleteToEnd(AnswerLine& line, TextConsole& console) {
  const int oldLength = Length(line);
  line.text.resize(static_cast<std::size_t>(line.position));
  Redraw(line, console, line.position, oldLength);
}

void DeleteWholeAnswer(AnswerLine& line, TextConsole& console) {
  const int oldLength = Length(line);
  line.text.clear();
  line.position = 0;
  Redraw(line, console, 0, oldLength);
}

void MoveLeft(AnswerLine& line) {
  if (line.position > 0) --line.position;
}

// At the end of the answer, moving right appends a blank.
void MoveRightOrAppendBlank(AnswerLine& line, TextConsole& console) {
  if (line.position < Length(line)) ++line.position;
  else TypeCharacter(line, console, ' ');
}

void MoveToStart(AnswerLine& line) { line.position = 0; }
void MoveToEnd(AnswerLine& line) { line.position = Length(line); }

bool WordCharacterAt(const AnswerLine& line, int index) { return IsWordCharacter(line.text[std::size_t(index)]); }

void MoveToWordStart(AnswerLine& line) {
  while (line.position > 0 && !WordCharacterAt(line, line.position - 1)) --line.position;
  while (line.position > 0 && WordCharacterAt(line, line.position - 1)) --line.position;
}

void MoveToNextWord(AnswerLine& line) {
  while (line.position < Length(line) && WordCharacterAt(line, line.position)) ++line.position;
  while (line.position < Length(line) && !WordCharacterAt(line, line.position)) ++line.position;
}

void ToggleInsertMode(AnswerLine& line) { line.insertMode = !line.insertMode; }

// Blanks up to the next multiple of 8 of the editing position: 1 to 8 of them.
void EnterBlanksToTabStop(AnswerLine& line, TextConsole& console) {
  const int blanks = 8 - line.position % 8;
  for (int i = 0; i < blanks; ++i) {
    if (!TypeCharacter(line, console, ' ')) return;
  }
}

void ToggleFunctionKeyLine(TextConsole& console) { ShowFunctionKeyLine(console, !console.functionKeyLine); }

// The cursor goes behind the answer, so "*Break*" is written right after it.
[[noreturn]] void EndWithBreak(AnswerLine& line, TextConsole& console) {
  line.position = Length(line);
  PlaceCursor(line, console);
  ShowChanges(console);
  EndOnBreak();
}

// The line end is performed from where the cursor stood when Enter was pressed.
bool FinishAnswer(AnswerLine& line, TextConsole& console) {
  PlaceCursor(line, console);
  LineEnd(console);
  return true;
}

// ---------------------------------------------------------------- dispatch

// Keys with a character code. Enter, the moves, the deletions to the end and
// of the whole answer, Ctrl+J and Ctrl+C switch insert mode off first.
bool ApplyCharacterKey(AnswerLine& line, TextConsole& console, unsigned char code) {
  switch (code) {
    case 13: line.insertMode = false; return FinishAnswer(line, console);          // Enter
    case 8: DeleteBeforeCursor(line, console); break;                              // Backspace
    case 29: line.insertMode = false; MoveLeft(line); break;                       // Ctrl+]
    case 28: line.insertMode = false; MoveRightOrAppendBlank(line, console); break;// Ctrl+backslash
    case 11: line.insertMode = false; MoveToStart(line); break;                    // Ctrl+K
    case 14: line.insertMode = false; MoveToEnd(line); break;                      // Ctrl+N
    case 2: line.insertMode = false; MoveToWordStart(line); break;                 // Ctrl+B
    case 6: line.insertMode = false; MoveToNextWord(line); break;                  // Ctrl+F
    case 5: line.insertMode = false; DeleteToEnd(line, console); break;            // Ctrl+E
    case 27:                                                                       // Esc
    case 21: line.insertMode = false; DeleteWholeAnswer(line, console); break;     // Ctrl+U
    case 18: ToggleInsertMode(line); break;                                        // Ctrl+R
    case 9: EnterBlanksToTabStop(line, console); break;                            // Tab
    case 20: ToggleFunctionKeyLine(console); break;                                // Ctrl+T
    case 3: line.insertMode = false; EndWithBreak(line, console);                  // Ctrl+C
    case 10: line.insertMode = false; break;                                       // Ctrl+J
    case 7: case 12: case 30: case 31: Beep(console); break;                       // Ctrl+G, L, ^, _
    case 0: break;  // a stray NUL byte is no key of its own
    default:
      // Printable characters, and Ctrl+A, D, O, P, Q, S, V..Z kept as their codes.
      TypeCharacter(line, console, static_cast<char>(code));
      break;
  }
  return false;
}

// Keys without a character code, by PC scan code.
bool ApplyExtendedKey(AnswerLine& line, TextConsole& console, ScanCode scan) {
  using enum ScanCode;
  switch (scan) {
    case Home: line.insertMode = false; MoveToStart(line); break;
    case End: line.insertMode = false; MoveToEnd(line); break;
    case Left: line.insertMode = false; MoveLeft(line); break;
    case Right: line.insertMode = false; MoveRightOrAppendBlank(line, console); break;
    case CtrlLeft: line.insertMode = false; MoveToWordStart(line); break;
    case CtrlRight: line.insertMode = false; MoveToNextWord(line); break;
    case CtrlEnd: line.insertMode = false; DeleteToEnd(line, console); break;
    case Insert: ToggleInsertMode(line); break;
    case Delete: DeleteAtCursor(line, console); break;
    case Up: case Down: case PageUp: case PageDown:
    case CtrlHome: case CtrlPageDown: case CtrlPrintScreen: case CtrlTwo: case ShiftTab:
      Beep(console);
      break;
    default:
      // Alt with a letter or with 1 to 7, and Shift, Ctrl and Alt with F1 to
      // F12, beep too; plain F1 to F12 and every other extended key are ignored.
      if ((scan >= AltQ && scan <= AltP) || (scan >= AltA && scan <= AltL) || (scan >= AltZ && scan <= AltM) ||
          (scan >= AltOne && scan <= AltSeven) || (scan >= ShiftF1 && scan <= AltF10) ||
          (scan >= ShiftF11 && scan <= AltF12)) {
        Beep(console);
      }
      break;
  }
  return false;
}

}  // namespace

AnswerLine StartAnswerLine(const TextConsole& console) {
  AnswerLine line;
  line.text.reserve(kAnswerLengthLimit);
  line.startColumn = console.screen.cursorColumn;
  line.screenRows[0] = console.screen.cursorRow;
  line.rowsInUse = 1;
  return line;
}

bool ApplyKey(AnswerLine& line, TextConsole& console, const Key& key) {
  bool finished = false;
  switch (key.kind) {
    case Key::Kind::None:
    case Key::Kind::Discarded:
      return false;
    case Key::Kind::EndOfInput:
      RaiseRunTimeError(ErrorNumber::InputPastEndOfFile);
    case Key::Kind::Break:
      line.insertMode = false;
      EndWithBreak(line, console);
    case Key::Kind::Code:
      if (key.text.size() == 2 && key.text[0] == '\0') {
        finished = ApplyExtendedKey(line, console, static_cast<ScanCode>(key.text[1]));
      } else if (key.text.size() == 1) {
        finished = ApplyCharacterKey(line, console, static_cast<unsigned char>(key.text[0]));
      }
      break;
  }
  if (!finished) PlaceCursor(line, console);
  return finished;
}

// ---------------------------------------------------------------- ReadAnswer

std::string ReadAnswer(TextConsole& console, std::string_view prompt) {
  WriteCharacters(console, prompt);
  AnswerLine line = StartAnswerLine(console);
  for (;;) {
    // The cursor is shown only while a key is awaited, taller in insert mode.
    console.editorCursor = line.insertMode ? CursorShape::HalfCell : CursorShape::Thin;
    const Key key = NextKey(console);
    console.editorCursor = CursorShape::Hidden;
    if (ApplyKey(line, console, key)) break;
  }
  ShowChanges(console);
  return std::move(line.text);
}
