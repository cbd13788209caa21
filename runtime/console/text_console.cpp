// The text console's operations on the screen model, and how each change is
// shown: through the terminal backend, or as plain bytes on a redirected output.
// Divisions: showing changes; the model (cells, line ends, scrolling, row 25);
// start and stop; the operations; keys.
#include "runtime/console/text_console.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <ctime>
#include <memory>

#include "runtime/console/terminal_restore.h"
#include "runtime/descriptor_writes.h"
#include "runtime/run_time_errors.h"

namespace {

constexpr int kKeyWaitSliceMilliseconds = 100;  // short enough to redraw soon after a resize
constexpr int kHeldRefreshMilliseconds = 100;   // the same for held changes
// Room for the progress texts of about 1000 blocks (15 bytes each), a percent
// of a file of 800 MiB of 16-bit words; a larger file writes each time it is full.
constexpr std::size_t kStreamReserve = 16 * 1024;

std::int64_t NowMilliseconds() {
  timespec now{};
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  return std::int64_t(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

// ---------------------------------------------------------------- showing changes

void WriteStream(int fd, std::string_view bytes) {
  // A redirected output that went away (a closed pipe, a full disk) is not a
  // failure of the run: the rest of the output is dropped quietly.
  WriteAllBytes(fd, bytes.data(), bytes.size(), WhenFull::GiveUp);
}

void FlushStream(TextConsole& console) {
  if (console.streamPending.empty()) return;
  SetHeldStreamLength(0);  // taken over here: a signal from now on must not write it too
  WriteStream(console.outputFd, console.streamPending);
  console.streamPending.clear();
}

void AddToStream(TextConsole& console, std::string_view bytes) {
  if (console.outputIsTerminal) return;
  std::string& pending = console.streamPending;
  // The buffer never grows: its place is known to the signal handlers.
  if (pending.size() + bytes.size() > pending.capacity()) FlushStream(console);
  if (bytes.size() > pending.capacity()) {
    WriteStream(console.outputFd, bytes);
    return;
  }
  pending.append(bytes);
  SetHeldStreamLength(pending.size());
}

CursorShape ShapeInForce(const TextConsole& console) {
  if (console.editorCursor != CursorShape::Hidden) return console.editorCursor;
  return console.cursorFlag ? CursorShape::Thin : CursorShape::Hidden;
}

// ---------------------------------------------------------------- the model

void FillRow(TextConsole& console, int row, std::uint8_t attribute) {
  Cell* cells = &CellAt(console.screen, row, 1);
  std::fill(cells, cells + kScreenColumns, Cell{' ', attribute});
}

void ScrollUp(TextConsole& console) {
  auto& cells = console.screen.cells;
  std::copy(cells.begin() + kScreenColumns, cells.begin() + kScrollBottomRow * kScreenColumns, cells.begin());
  FillRow(console, kScrollBottomRow, CurrentAttribute(console));
}

// The model's line end; `echo` says whether the stream gets CR LF for it.
bool EndRow(TextConsole& console, bool echo) {
  ScreenModel& screen = console.screen;
  screen.cursorColumn = 1;
  bool scrolled = false;
  if (screen.cursorRow >= kScrollBottomRow) {  // row 25 behaves as row 24
    ScrollUp(console);
    screen.cursorRow = kScrollBottomRow;
    scrolled = true;
  } else {
    ++screen.cursorRow;
  }
  if (echo) AddToStream(console, "\r\n");
  return scrolled;
}

// Writes the characters row piece by row piece: a piece that fits is copied in
// one step, and a wrap pending before a character is a line end.
void WriteRuns(TextConsole& console, std::string_view text, bool echo) {
  ScreenModel& screen = console.screen;
  const std::uint8_t attribute = CurrentAttribute(console);
  while (!text.empty()) {
    if (screen.cursorColumn > kScreenColumns) EndRow(console, echo);
    const std::size_t room = static_cast<std::size_t>(kScreenColumns + 1 - screen.cursorColumn);
    const std::size_t count = std::min(room, text.size());
    Cell* cells = &CellAt(screen, screen.cursorRow, screen.cursorColumn);
    for (std::size_t i = 0; i < count; ++i) cells[i] = Cell{static_cast<std::uint8_t>(text[i]), attribute};
    screen.cursorColumn += static_cast<int>(count);
    if (echo) AddToStream(console, text.substr(0, count));
    text.remove_prefix(count);
  }
}

void WriteBlanks(TextConsole& console, std::size_t count) {
  while (count > 0) {
    const std::size_t part = std::min(count, kBlankRow.size());
    WriteRuns(console, kBlankRow.substr(0, part), true);
    count -= part;
  }
}

// The line-fit rule: a line end first when the item does not fit in what is
// left of the row, unless the row is still empty of this output.
void FitOnRow(TextConsole& console, std::size_t itemLength) {
  const int column = console.screen.cursorColumn;
  const std::size_t left = static_cast<std::size_t>(kScreenColumns - (column - 1));  // 0 when wrap pending
  if (itemLength > left && column != 1) EndRow(console, true);
}

void DrawFunctionKeyRow(TextConsole& console) {
  const std::uint8_t attribute = CurrentAttribute(console);
  FillRow(console, kFunctionKeyRow, attribute);
  if (!console.functionKeyLine) return;
  for (int key = 1; key <= 10; ++key) {
    const int column = (key - 1) * 8 + 1;
    if (key < 10) {
      CellAt(console.screen, kFunctionKeyRow, column).code = static_cast<std::uint8_t>('0' + key);
    } else {
      CellAt(console.screen, kFunctionKeyRow, column).code = '1';
      CellAt(console.screen, kFunctionKeyRow, column + 1).code = '0';
    }
  }
}

// The decimal digits of |value|, with "-" in front when negative.
std::string_view ValueText(std::int64_t value, char (&buffer)[24]) {
  // Unsigned, so that the most negative value has a magnitude too.
  std::uint64_t magnitude = value < 0 ? 0 - static_cast<std::uint64_t>(value) : static_cast<std::uint64_t>(value);
  char* end = buffer + sizeof buffer;
  char* start = end;
  do {
    *--start = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude > 0);
  if (value < 0) *--start = '-';
  return std::string_view(start, static_cast<std::size_t>(end - start));
}

void CheckArgument(bool inRange) {
  if (!inRange) RaiseRunTimeError(ErrorNumber::IllegalFunctionCall);
}

}  // namespace

// ---------------------------------------------------------------- start and stop

void StartConsole(TextConsole& console, int inputFd, int outputFd) {
  console.inputIsTerminal = ::isatty(inputFd) == 1;
  console.outputIsTerminal = ::isatty(outputFd) == 1;
  console.outputFd = outputFd;
  // Made blank where it stands: assigning a fresh ScreenModel{} would build
  // its 4 KiB in this frame first.
  std::destroy_at(&console.screen);
  std::construct_at(&console.screen);
  console.streamPending.clear();
  console.streamPending.reserve(kStreamReserve);
  console.holding = false;
  if (!console.outputIsTerminal) HoldStreamTextFor(outputFd, console.streamPending.data());
  if (console.inputIsTerminal || console.outputIsTerminal) StartTerminal(console.terminal, inputFd, outputFd);
  StartKeyboard(console.keyboard, inputFd, console.inputIsTerminal);
}

void StopConsole(TextConsole& console) {
  console.holding = false;
  FlushStream(console);
  if (!console.outputIsTerminal) HoldStreamTextFor(-1, nullptr);
  // A terminal too small for the screen shows the notice to enlarge it; the
  // program's last screen is left behind instead, since after the end there
  // is nothing to enlarge it for.
  if (console.outputIsTerminal) {
    console.screen.cursorShape = ShapeInForce(console);
    PresentLastScreen(console.terminal, console.screen);
  }
  RestoreTerminal(console.terminal);  // nothing when it was never started or is given back already
}

void HoldChanges(TextConsole& console, bool hold) {
  console.holding = hold;
  if (!hold) ShowChanges(console);
}

void ShowHeldChanges(TextConsole& console) {
  const bool hold = console.holding;
  console.holding = false;
  ShowChanges(console);
  console.holding = hold;
}

void ShowHeldChangesWhenDue(TextConsole& console) {
  if (!console.outputIsTerminal) return;
  if (NowMilliseconds() - console.lastShownMilliseconds >= kHeldRefreshMilliseconds) ShowHeldChanges(console);
}

// ---------------------------------------------------------------- the operations

std::uint8_t CurrentAttribute(const TextConsole& console) {
  const int blink = console.foreground >= 16 ? 0x80 : 0;
  return static_cast<std::uint8_t>(blink | ((console.background & 7) << 4) | (console.foreground & 15));
}

void ShowChanges(TextConsole& console) {
  if (console.holding) return;
  if (console.outputIsTerminal) {
    console.screen.cursorShape = ShapeInForce(console);
    PresentScreen(console.terminal, console.screen);  // nothing before start or after the restore
    console.lastShownMilliseconds = NowMilliseconds();
  } else {
    FlushStream(console);
  }
}

void SetTextMode(TextConsole&, int mode) { CheckArgument(mode == 0); }

void SetColors(TextConsole& console, int foreground, int background) {
  CheckArgument(foreground >= 0 && foreground <= 31 && background >= 0 && background <= 15);
  console.foreground = foreground;
  console.background = background;
}

void ClearScreen(TextConsole& console) {
  const std::uint8_t attribute = CurrentAttribute(console);
  for (int row = 1; row <= kScrollBottomRow; ++row) FillRow(console, row, attribute);
  DrawFunctionKeyRow(console);
  console.screen.cursorRow = 1;
  console.screen.cursorColumn = 1;
  ShowChanges(console);
}

void MoveCursor(TextConsole& console, std::optional<int> row, std::optional<int> column,
                std::optional<int> visible) {
  const int lastRow = console.functionKeyLine ? kScrollBottomRow : kFunctionKeyRow;
  if (row) CheckArgument(*row >= 1 && *row <= lastRow);
  if (column) CheckArgument(*column >= 1 && *column <= kScreenColumns);
  if (visible) CheckArgument(*visible == 0 || *visible == 1);
  if (row) console.screen.cursorRow = *row;
  if (column) console.screen.cursorColumn = *column;
  if (visible) console.cursorFlag = *visible == 1;
  ShowChanges(console);
}

void PrintText(TextConsole& console, std::string_view text) {
  FitOnRow(console, text.size());
  WriteRuns(console, text, true);
  ShowChanges(console);
}

void PrintLine(TextConsole& console, std::string_view text) {
  FitOnRow(console, text.size());
  WriteRuns(console, text, true);
  EndRow(console, true);
  ShowChanges(console);
}

void PrintNumber(TextConsole& console, std::int64_t value) {
  char digits[24];
  const std::string_view valueText = ValueText(value, digits);
  // A blank stands in for the sign of a value that is not negative.
  const std::string_view sign = value < 0 ? "" : " ";
  FitOnRow(console, sign.size() + valueText.size() + 1);
  WriteRuns(console, sign, true);
  WriteRuns(console, valueText, true);
  WriteRuns(console, " ", true);
  ShowChanges(console);
}

void PrintFormatted(TextConsole& console, std::string_view format, Int16 value) {
  const std::size_t fieldStart = format.find('#');
  CheckArgument(fieldStart != std::string_view::npos);
  std::size_t fieldEnd = format.find_first_not_of('#', fieldStart);
  if (fieldEnd == std::string_view::npos) fieldEnd = format.size();
  const std::size_t width = fieldEnd - fieldStart;

  char digits[24];
  const std::string_view valueText = ValueText(value, digits);
  WriteRuns(console, format.substr(0, fieldStart), true);
  if (valueText.size() > width) WriteRuns(console, "%", true);
  else WriteBlanks(console, width - valueText.size());
  WriteRuns(console, valueText, true);
  WriteRuns(console, format.substr(fieldEnd), true);
  ShowChanges(console);
}

void WriteStreamText(TextConsole& console, std::string_view text) {
  // The bytes go to a redirected output exactly as given; only the model
  // interprets CR and LF.
  AddToStream(console, text);
  ScreenModel& screen = console.screen;
  while (!text.empty()) {
    const std::size_t control = text.find_first_of("\r\n");
    WriteRuns(console, text.substr(0, control), false);
    if (control == std::string_view::npos) break;
    if (text[control] == '\r') {
      screen.cursorColumn = 1;
    } else {
      // The column stays; a wrap pending is shown in column 80 and stays there.
      const int column = std::min(screen.cursorColumn, kScreenColumns);
      EndRow(console, false);
      screen.cursorColumn = column;
    }
    text.remove_prefix(control + 1);
  }
  ShowChanges(console);
}

void Beep(TextConsole& console) {
  if (console.outputIsTerminal) RingBell(console.terminal);
}

void WriteCharacters(TextConsole& console, std::string_view text) { WriteRuns(console, text, true); }

bool LineEnd(TextConsole& console) { return EndRow(console, true); }

void ShowFunctionKeyLine(TextConsole& console, bool on) {
  console.functionKeyLine = on;
  DrawFunctionKeyRow(console);
}

// ---------------------------------------------------------------- keys

std::string PollKey(TextConsole& console) {
  if (!MayReadKeys(console.terminal)) return {};  // in the background: no key can be read
  Key key = ReadKey(console.keyboard, 0);
  switch (key.kind) {
    case Key::Kind::Code:
      return std::move(key.text);
    case Key::Kind::EndOfInput:
      EndProgram();
    case Key::Kind::None:
    case Key::Kind::Break:      // a break key does not stop the program here
    case Key::Kind::Discarded:  // taken from the keyboard and dropped
      break;
  }
  return {};
}

Key NextKey(TextConsole& console) {
  for (;;) {
    ShowChanges(console);
    if (!MayReadKeys(console.terminal)) {
      ::poll(nullptr, 0, kKeyWaitSliceMilliseconds);  // in the background: look again in a while
      continue;
    }
    Key key = ReadKey(console.keyboard, kKeyWaitSliceMilliseconds);
    if (key.kind != Key::Kind::None) return key;
  }
}

std::string WaitForKey(TextConsole& console) {
  for (;;) {
    Key key = NextKey(console);
    if (key.kind == Key::Kind::Code) return std::move(key.text);
    if (key.kind == Key::Kind::EndOfInput) EndProgram();
  }
}
