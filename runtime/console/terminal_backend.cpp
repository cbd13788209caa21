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
//                  CSI 0m / CSI 0;5m      every colour on a monochrome terminal
//                  UTF-8 glyphs           the PC character set; never a control code
//                  CSI 3 SP q             thin cursor (blinking underline)
//                  CSI 1 SP q             half-cell cursor (blinking block)
//                  CSI ?2c / CSI ?4c      the same two shapes on TERM=linux
//                  CSI ?25h               cursor shown
//   notice         CSI ?25l, colours, CSI row;1H and plain ASCII rows: the
//                  notice to enlarge a terminal too small for the screen
//   bell           BEL
//   restore        CSI 0m CSI ?7h [CSI ?1036r] (CSI 2 SP q on xterm and rxvt |
//                  CSI ?0c on linux | CSI 0 SP q elsewhere) CSI ?25h
#include "runtime/console/terminal_backend.h"

#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <vector>

#include "runtime/console/code_page_437.h"
#include "runtime/console/terminal_restore.h"
#include "runtime/console/terminal_type.h"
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
// looks like the user's terminal. Every other colour is given explicitly, on
// a terminal that has colours.
void AppendColours(std::string& out, std::uint8_t attribute, bool monochrome) {
  if (attribute == 0x07 || (monochrome && (attribute & 0x80) == 0)) {
    out += "\x1b[0m";
    return;
  }
  if (monochrome) {
    out += "\x1b[0;5m";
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
  if (terminal.drawing) {
    const TerminalType type = LookUpTerminalType(term);
    terminal.monochrome = !type.colours;
    terminal.cannotShowScreen = !type.placesCursor;
    if (terminal.cannotShowScreen) {
      terminal.drawing = false;
      return;
    }
  }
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

namespace {

bool ShowsBlank(const Cell& cell) { return cell.code == ' ' || cell.code == 0 || cell.code == 0xFF; }

// Row 25 holds nothing but the function-key line, which is off unless Ctrl+T
// turns it on: a terminal of 24 rows, the size most open with, loses nothing
// while that row is blank and the cursor is not on it.
bool ScreenFits(const TerminalBackend& terminal, const ScreenModel& screen) {
  if (terminal.columns < kScreenColumns) return false;
  if (terminal.rows >= kScreenRows) return true;
  if (terminal.rows < kScreenRows - 1 || screen.cursorRow == kScreenRows) return false;
  for (int column = 1; column <= kScreenColumns; ++column) {
    if (!ShowsBlank(CellAt(screen, kScreenRows, column))) return false;
  }
  return true;
}

// The notice's paragraphs broken into lines of at most `width` characters at
// blanks; a word longer than a line is cut.
std::vector<std::string> WrapParagraphs(const std::vector<std::string>& paragraphs, std::size_t width) {
  std::vector<std::string> lines;
  for (std::string_view rest : paragraphs) {
    std::string line;
    while (!rest.empty()) {
      const std::size_t blank = rest.find(' ');
      std::string_view word = rest.substr(0, blank);
      rest.remove_prefix(blank == std::string_view::npos ? rest.size() : blank + 1);
      while (!word.empty()) {
        const std::size_t room = line.empty() ? width : (line.size() + 1 < width ? width - line.size() - 1 : 0);
        if (word.size() <= room) {
          if (!line.empty()) line += ' ';
          line += word;
          break;
        }
        if (!line.empty()) {
          lines.push_back(line);
          line.clear();
          continue;
        }
        lines.emplace_back(word.substr(0, width));
        word.remove_prefix(width);
      }
    }
    if (!line.empty()) lines.push_back(line);
  }
  return lines;
}

// The notice fills the whole terminal: its lines centred both ways on blanks,
// every cell written, since erasing would fill with the terminal's default
// colours on terminals without background-colour erase. The cursor is hidden:
// nothing it stands on can be seen.
void AppendNotice(TerminalBackend& terminal, std::uint8_t attribute) {
  std::string& frame = terminal.frame;
  const std::size_t columns = static_cast<std::size_t>(terminal.columns);
  const std::vector<std::string> lines =
      WrapParagraphs({"Waveband Slider needs a window of 80x25;",
                      "this one is " + std::to_string(terminal.columns) + "x" + std::to_string(terminal.rows) + ".",
                      "Enlarge it to see the screen.", "Keys typed meanwhile still count."},
                     columns > 2 ? columns - 2 : columns);
  const int shown = std::min(static_cast<int>(lines.size()), terminal.rows);
  const int firstRow = (terminal.rows - shown) / 2 + 1;
  Append(frame, kCursorHide);
  AppendColours(frame, attribute, terminal.monochrome);
  for (int row = 1; row <= terminal.rows; ++row) {
    AppendMove(frame, row, 1);
    const int index = row - firstRow;
    const std::string_view text = index >= 0 && index < shown ? std::string_view(lines[std::size_t(index)]) : "";
    const std::size_t before = (columns - text.size()) / 2;
    frame.append(before, ' ');
    frame += text;
    frame.append(columns - before - text.size(), ' ');
  }
}

// The notice's colours: those of the screen's top-left cell, without blinking,
// and light grey on black if that cell's foreground would not show.
std::uint8_t NoticeAttribute(const ScreenModel& screen) {
  const std::uint8_t attribute = CellAt(screen, 1, 1).attribute & 0x7F;
  return (attribute & 7) == (attribute >> 4) ? 0x07 : attribute;
}

// Sends the model's cells that differ from what the terminal shows (all of
// them when `whole`), and the cursor. Model row firstRow goes to the
// terminal's row 1; as many rows and columns as the terminal has are drawn.
void AppendScreen(TerminalBackend& terminal, const ScreenModel& screen, bool whole, int firstRow) {
  std::string& frame = terminal.frame;
  // What the terminal shows of the cursor before this refresh.
  CursorShape cursorBefore = whole ? CursorShape::Hidden : terminal.shown.cursorShape;
  if (whole) {
    Append(frame, kCursorHide);
    Append(frame, kEraseAll);
  }

  const int skipped = firstRow - 1;
  const int rows = std::min(terminal.rows, kScreenRows - skipped);
  const int columns = std::min(terminal.columns, kScreenColumns);
  bool cellsSent = false;
  int attribute = -1;  // colours in force on the terminal during this frame; -1: unknown
  int atRow = 0;       // where the terminal's cursor stands; 0: unknown
  int atColumn = 0;
  for (int row = 1; row <= rows; ++row) {
    for (int column = 1; column <= columns; ++column) {
      const Cell& cell = CellAt(screen, row + skipped, column);
      if (!whole && cell == CellAt(terminal.shown, row + skipped, column)) continue;
      if (cursorBefore != CursorShape::Hidden) {
        Append(frame, kCursorHide);
        cursorBefore = CursorShape::Hidden;
      }
      if (row != atRow || column != atColumn) AppendMove(frame, row, column);
      if (cell.attribute != attribute) {
        AppendColours(frame, cell.attribute, terminal.monochrome);
        attribute = cell.attribute;
      }
      AppendGlyphUtf8(frame, cell.code);
      atRow = row;
      // In the last column the cursor stays put (autowrap is off).
      atColumn = column < terminal.columns ? column + 1 : 0;
      cellsSent = true;
    }
  }

  // The cursor: shown in column 80 while a wrap is pending; outside the
  // terminal it is hidden but still placed, so the shell starts somewhere sane.
  const int cursorRow = screen.cursorRow - skipped;
  const int cursorColumn = screen.cursorColumn > kScreenColumns ? kScreenColumns : screen.cursorColumn;
  const bool fits = cursorRow >= 1 && cursorRow <= terminal.rows && cursorColumn <= terminal.columns;
  const CursorShape shape = fits ? screen.cursorShape : CursorShape::Hidden;
  if (whole || cellsSent || screen.cursorRow != terminal.shown.cursorRow ||
      cursorColumn != terminal.shown.cursorColumn) {
    AppendMove(frame, std::clamp(cursorRow, 1, terminal.rows), std::min(cursorColumn, terminal.columns));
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
}

// The frame begun for a refresh: empty, with the start modes again when a
// stop gave them back. True when everything must be drawn again.
bool BeginFrame(TerminalBackend& terminal) {
  terminal.frame.clear();
  bool whole = !terminal.shownValid;
  const RedrawRequest request = TakeRedrawRequest();
  if (request.wholeScreen) whole = true;
  if (request.startModes) AppendStartModes(terminal.frame, terminal);
  if (PollSize(terminal)) whole = true;
  return whole;
}

void SendFrame(TerminalBackend& terminal) {
  terminal.shownValid = true;
  if (!terminal.frame.empty() && !WriteAllBytes(terminal.outputFd, terminal.frame.data(), terminal.frame.size())) {
    terminal.shownValid = false;  // the terminal's state is unknown now
  }
}

void Present(TerminalBackend& terminal, const ScreenModel& screen, bool last) {
  if (!terminal.active || !terminal.drawing) return;
  // In the background after a stop nothing is drawn; once in the foreground
  // again the redraw request brings the whole screen back.
  if (!ReclaimTerminal(SIGTTOU)) return;
  bool whole = BeginFrame(terminal);
  if (ScreenFits(terminal, screen)) {
    if (terminal.noticeShown) whole = true;
    terminal.noticeShown = false;
    AppendScreen(terminal, screen, whole, 1);
    SendFrame(terminal);
  } else if (last) {
    const int cursorRow = std::min(screen.cursorRow, kScreenRows);
    terminal.noticeShown = false;
    AppendScreen(terminal, screen, true, std::max(1, cursorRow - terminal.rows + 1));
    SendFrame(terminal);
    terminal.shownValid = false;  // `shown` holds the whole model, not these rows of it
  } else {
    // The notice does not follow the screen's changes, only its colours.
    const std::uint8_t attribute = NoticeAttribute(screen);
    if (whole || !terminal.noticeShown || attribute != terminal.noticeAttribute) {
      AppendNotice(terminal, attribute);
      terminal.noticeShown = true;
      terminal.noticeAttribute = attribute;
    }
    SendFrame(terminal);
  }
}

}  // namespace

void PresentScreen(TerminalBackend& terminal, const ScreenModel& screen) { Present(terminal, screen, false); }

void PresentLastScreen(TerminalBackend& terminal, const ScreenModel& screen) { Present(terminal, screen, true); }

