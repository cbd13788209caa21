// The terminal backend: raw mode on the keyboard's terminal and the screen
// model drawn with ECMA-48 sequences (only the cells that changed, one write
// per refresh). Giving the terminal back on every way out, signals included,
// is terminal_restore.cpp's; this file hands it the settings and the text to
// restore with, since every sequence is written here.
// Divisions: the sequences; writing; start and restore; drawing.
//
// Every sequence this file sends (no query is ever sent, so no reply can be
// mistaken for a key):
//   start          CSI ?7l                autowrap off, so writing the bottom-right
//                                         cell can never scroll the screen
//                  CSI ?1036s CSI ?1036h  (TERM=xterm*) save metaSendsEscape, then set
//                                         it: Alt arrives as an Esc prefix
//   refresh        CSI ?25l               cursor hidden while cells change, or when hidden
//                  CSI 0m CSI 2J          (whole redraw) default colours, erase display
//                  CSI row;column H       cursor position
//                  CSI 0[;5];fg;bg m      colours: fg 30-37 or 90-97 (bright, not bold),
//                                         bg 40-47, 5 = blink
//                  CSI 0m                 light grey on black: the terminal's defaults
//                  UTF-8 glyphs           the PC character set; never a control code
//                  CSI 3 SP q             thin cursor (blinking underline)
//                  CSI 1 SP q             half-cell cursor (blinking block)
//                  CSI ?2c / CSI ?4c      the same two shapes on TERM=linux
//                  CSI ?25h               cursor shown
//   bell           BEL
//   restore        CSI 0m CSI ?7h [CSI ?1036r] (CSI 2 SP q on xterm and rxvt |
//                  CSI ?0c on linux | CSI 0 SP q elsewhere) CSI ?25h
#include "runtime/console/terminal_backend.h"

#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <csignal>
#include <cstdlib>
#include <cstring>

#include "runtime/console/code_page_437.h"
#include "runtime/console/terminal_restore.h"
#include "runtime/descriptor_writes.h"

namespace {

// ---------------------------------------------------------------- the sequences

constexpr char kAutowrapOff[] = "\x1b[?7l";
constexpr char kAltAsEscOn[] = "\x1b[?1036s\x1b[?1036h";
constexpr char kCursorHide[] = "\x1b[?25l";
constexpr char kCursorShow[] = "\x1b[?25h";
constexpr char kEraseAll[] = "\x1b[0m\x1b[2J";
constexpr char kBell[] = "\a";
constexpr char kRestoreCommon[] = "\x1b[0m\x1b[?7h";
constexpr char kAltAsEscRestore[] = "\x1b[?1036r";
constexpr char kShapeDefault[] = "\x1b[0 q";
constexpr char kShapeSteadyBlock[] = "\x1b[2 q";
constexpr char kShapeDefaultLinux[] = "\x1b[?0c";

// PC colour number to ANSI colour number (and back: the map is its own inverse).
constexpr std::array<int, 8> kAnsiColour = {0, 4, 2, 6, 1, 5, 3, 7};

constexpr std::size_t kFrameReserve = 64 * 1024;

// ---------------------------------------------------------------- writing

void Append(std::string& out, const char* text) { out.append(text); }

void AppendNumber(std::string& out, int value) {
  char digits[12];
  int count = 0;
  do {
    digits[count++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value > 0);
  while (count > 0) out.push_back(digits[--count]);
}

void AppendMove(std::string& out, int row, int column) {
  out += "\x1b[";
  AppendNumber(out, row);
  out.push_back(';');
  AppendNumber(out, column);
  out.push_back('H');
}

// Bit 7 blink, bits 6..4 background, bits 3..0 foreground. Light grey on
// black, the colours in force at start and at the normal end, is drawn as the
// terminal's own default colours, so the screen the program leaves behind
// looks like the user's terminal. Every other colour is given explicitly.
void AppendColours(std::string& out, std::uint8_t attribute) {
  if (attribute == 0x07) {
    out += "\x1b[0m";
    return;
  }
  const int foreground = attribute & 15;
  const int background = (attribute >> 4) & 7;
  out += "\x1b[0;";
  if (attribute & 0x80) out += "5;";
  AppendNumber(out, foreground < 8 ? 30 + kAnsiColour[foreground] : 90 + kAnsiColour[foreground - 8]);
  out.push_back(';');
  AppendNumber(out, 40 + kAnsiColour[background]);
  out.push_back('m');
}

void AppendShape(std::string& out, CursorShape shape, bool linuxConsole) {
  if (shape == CursorShape::Thin) Append(out, linuxConsole ? "\x1b[?2c" : "\x1b[3 q");
  if (shape == CursorShape::HalfCell) Append(out, linuxConsole ? "\x1b[?4c" : "\x1b[1 q");
}

void AppendStartModes(std::string& out, const TerminalBackend& terminal) {
  Append(out, kAutowrapOff);
  if (terminal.xtermAltMode) Append(out, kAltAsEscOn);
}

// ---------------------------------------------------------------- start and restore

termios RawSettings(termios settings) {
  // No BREAK to SIGINT and no ignoring it: with PARMRK a BREAK reads as
  // FF 00 00, which the key decoder takes as Ctrl+Break. INPCK off keeps
  // parity marks out; ISTRIP off keeps UTF-8 whole.
  settings.c_iflag &= ~tcflag_t(IGNBRK | BRKINT | INPCK | ISTRIP);
  settings.c_iflag |= PARMRK;
  // Enter must arrive as 13 and Ctrl+J as 10; Ctrl+S and Ctrl+Q are keys.
  settings.c_iflag &= ~tcflag_t(ICRNL | INLCR | IGNCR | IXON);
  // No echo, no line editing; Ctrl+C, Ctrl+Z, Ctrl+\ (ISIG) and Ctrl+V,
  // Ctrl+O (IEXTEN) are keys like any other.
  settings.c_lflag &= ~tcflag_t(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  settings.c_cflag = (settings.c_cflag & ~tcflag_t(CSIZE)) | CS8;
  // A read returns as soon as one byte is there; waiting is done with poll().
  settings.c_cc[VMIN] = 1;
  settings.c_cc[VTIME] = 0;
  return settings;
}

bool StartsWith(const char* text, const char* prefix) {
  return text != nullptr && std::strncmp(text, prefix, std::strlen(prefix)) == 0;
}

// The cursor shape to give back. No terminal is asked for its shape (the
// reply could be taken for typed keys), so this is the shape the terminal
// itself calls its default. xterm and rxvt read DECSCUSR 0 as a blinking
// block, while their own default, and their terminfo's cursor reset, is the
// steady block (2). Terminals that keep the user's shape in a profile (VTE,
// Konsole) and multiplexers (tmux, screen) take 0 as "back to the default".
const char* RestoredShape(const TerminalBackend& terminal) {
  if (terminal.linuxConsole) return kShapeDefaultLinux;
  const char* term = std::getenv("TERM");
  const bool profileTerminal = std::getenv("VTE_VERSION") != nullptr || std::getenv("KONSOLE_VERSION") != nullptr;
  if (!profileTerminal && (StartsWith(term, "xterm") || StartsWith(term, "rxvt"))) return kShapeSteadyBlock;
  return kShapeDefault;
}

// What giving the terminal back sends: nothing when only the keyboard is a terminal.
std::string RestoreText(const TerminalBackend& terminal) {
  std::string text;
  if (terminal.drawing) {
    Append(text, kRestoreCommon);
    if (terminal.xtermAltMode) Append(text, kAltAsEscRestore);
    Append(text, RestoredShape(terminal));
    Append(text, kCursorShow);
  }
  return text;
}

// The terminal's size; true when it differs from what was known.
bool PollSize(TerminalBackend& terminal) {
  winsize size{};
  if (::ioctl(terminal.outputFd, TIOCGWINSZ, &size) != 0 || size.ws_row == 0 || size.ws_col == 0) return false;
  const bool changed = size.ws_row != terminal.rows || size.ws_col != terminal.columns;
  terminal.rows = size.ws_row;
  terminal.columns = size.ws_col;
  return changed;
}

}  // namespace

void StartTerminal(TerminalBackend& terminal, int inputFd, int outputFd) {
  if (terminal.active) return;
  terminal.inputFd = inputFd;
  terminal.outputFd = outputFd;
  const char* term = std::getenv("TERM");
  terminal.linuxConsole = StartsWith(term, "linux");
  terminal.drawing = ::isatty(outputFd) == 1;
  termios saved{};
  terminal.rawMode = ::isatty(inputFd) == 1 && ::tcgetattr(inputFd, &saved) == 0;
  terminal.xtermAltMode = terminal.drawing && terminal.rawMode && StartsWith(term, "xterm");
  if (!terminal.rawMode && !terminal.drawing) return;

  const std::string restoreText = RestoreText(terminal);
  TerminalTakeover takeover;
  takeover.inputFd = inputFd;
  takeover.outputFd = outputFd;
  takeover.rawMode = terminal.rawMode;
  takeover.saved = saved;
  takeover.raw = RawSettings(saved);
  takeover.restoreText = restoreText;
  if (!TakeOverTerminal(takeover)) {
    terminal.rawMode = false;
    terminal.setupFailed = true;
  }
  terminal.frame.clear();
  terminal.frame.reserve(kFrameReserve);
  if (terminal.drawing) {
    AppendStartModes(terminal.frame, terminal);
    WriteAllBytes(outputFd, terminal.frame.data(), terminal.frame.size());
    PollSize(terminal);
  }
  terminal.shownValid = false;
  terminal.active = true;
}

void RestoreTerminal(TerminalBackend& terminal) {
  if (!terminal.active) return;
  terminal.active = false;
  terminal.shownValid = false;
  GiveBackTerminal();
}

bool MayReadKeys(TerminalBackend& terminal) {
  if (!terminal.active || !terminal.rawMode) return true;
  return ReclaimTerminal(SIGTTIN);
}

void RingBell(TerminalBackend& terminal) {
  if (!terminal.active || !terminal.drawing || !ReclaimTerminal(SIGTTOU)) return;
  WriteAllBytes(terminal.outputFd, kBell, sizeof kBell - 1);
}

// ---------------------------------------------------------------- drawing

void PresentScreen(TerminalBackend& terminal, const ScreenModel& screen) {
  if (!terminal.active || !terminal.drawing) return;
  // In the background after a stop nothing is drawn; once in the foreground
  // again the redraw request below brings the whole screen back.
  if (!ReclaimTerminal(SIGTTOU)) return;
  std::string& frame = terminal.frame;
  frame.clear();
  bool whole = !terminal.shownValid;
  const RedrawRequest request = TakeRedrawRequest();
  if (request.wholeScreen) whole = true;
  if (request.startModes) AppendStartModes(frame, terminal);
  if (PollSize(terminal)) whole = true;

  // What the terminal shows of the cursor before this refresh.
  CursorShape cursorBefore = whole ? CursorShape::Hidden : terminal.shown.cursorShape;
  if (whole) {
    Append(frame, kCursorHide);
    Append(frame, kEraseAll);
  }

  const int rows = terminal.rows < kScreenRows ? terminal.rows : kScreenRows;
  const int columns = terminal.columns < kScreenColumns ? terminal.columns : kScreenColumns;
  bool cellsSent = false;
  int attribute = -1;  // colours in force on the terminal during this frame; -1: unknown
  int atRow = 0;       // where the terminal's cursor stands; 0: unknown
  int atColumn = 0;
  for (int row = 1; row <= rows; ++row) {
    for (int column = 1; column <= columns; ++column) {
      const Cell& cell = CellAt(screen, row, column);
      if (!whole && cell == CellAt(terminal.shown, row, column)) continue;
      if (cursorBefore != CursorShape::Hidden) {
        Append(frame, kCursorHide);
        cursorBefore = CursorShape::Hidden;
      }
      if (row != atRow || column != atColumn) AppendMove(frame, row, column);
      if (cell.attribute != attribute) {
        AppendColours(frame, cell.attribute);
        attribute = cell.attribute;
      }
      AppendGlyphUtf8(frame, cell.code);
      atRow = row;
      // In the last column the cursor stays put (autowrap is off).
      atColumn = column < terminal.columns ? column + 1 : 0;
      cellsSent = true;
    }
  }

  // The cursor: shown in column 80 while a wrap is pending; outside a small
  // terminal it is hidden but still placed, so the shell starts somewhere sane.
  const int cursorRow = screen.cursorRow;
  const int cursorColumn = screen.cursorColumn > kScreenColumns ? kScreenColumns : screen.cursorColumn;
  const bool fits = cursorRow <= terminal.rows && cursorColumn <= terminal.columns;
  const CursorShape shape = fits ? screen.cursorShape : CursorShape::Hidden;
  if (whole || cellsSent || cursorRow != terminal.shown.cursorRow || cursorColumn != terminal.shown.cursorColumn) {
    AppendMove(frame, cursorRow < terminal.rows ? cursorRow : terminal.rows,
               cursorColumn < terminal.columns ? cursorColumn : terminal.columns);
  }
  if (shape != CursorShape::Hidden) {
    if (whole || shape != terminal.shown.cursorShape) AppendShape(frame, shape, terminal.linuxConsole);
    if (cursorBefore == CursorShape::Hidden) Append(frame, kCursorShow);
  } else if (cursorBefore != CursorShape::Hidden) {
    Append(frame, kCursorHide);
  }

  terminal.shown = screen;
  terminal.shown.cursorColumn = cursorColumn;
  terminal.shown.cursorShape = shape;
  terminal.shownValid = true;
  if (!frame.empty() && !WriteAllBytes(terminal.outputFd, frame.data(), frame.size())) {
    terminal.shownValid = false;  // the terminal's state is unknown now
  }
}
