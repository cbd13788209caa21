// Fuzz target: the answer line editor on the screen model, one key at a time,
// from any place on the screen. The first bytes choose the start row and
// column and whether the function-key line is on; then a 0 byte makes a
// two-byte key with the next byte as its scan code, 0xFF is Ctrl+Break, 0xFE a
// discarded key, and every other byte is that character code. Enter starts the
// next answer where the cursor went. The answer never exceeds 255 characters,
// the editing position and the cursor stay in range, every character of the
// answer is on the screen where the answer says it is (on row 25 only while
// the function-key line never took the row), and Enter returns the answer as
// it was held.
#include <fcntl.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <source_location>
#include <string>

#include "runtime/console/answer_editor.h"
#include "runtime/run_time_errors.h"

namespace {

// A broken invariant: the line that found it, then a crash for the fuzzer.
void Require(bool condition, std::source_location where = std::source_location::current()) {
  if (condition) return;
  std::fprintf(stderr, "invariant broken at %s:%u\n", where.file_name(), unsigned(where.line()));
  std::abort();
}

// rowTwentyFiveTaken: the function-key line was shown at some time; it is
// drawn over row 25, and blanks the row again when it goes.
void CheckLine(const AnswerLine& line, const TextConsole& console, bool rowTwentyFiveTaken) {
  Require(line.text.size() <= std::size_t(kAnswerLengthLimit));
  Require(line.position >= 0 && line.position <= int(line.text.size()));
  Require(line.startColumn >= 1 && line.startColumn <= kWrapPendingColumn);
  Require(line.rowsInUse >= 1 && line.rowsInUse <= kAnswerRowsMax);
  const ScreenModel& screen = console.screen;
  Require(screen.cursorRow >= 1 && screen.cursorRow <= kScreenRows);
  Require(screen.cursorColumn >= 1 && screen.cursorColumn <= kWrapPendingColumn);
  for (std::size_t i = 0; i < line.text.size(); ++i) {
    const int offset = line.startColumn - 1 + int(i);
    const std::size_t screenRow = std::size_t(offset / kScreenColumns);
    Require(screenRow < std::size_t(line.rowsInUse));
    const int row = line.screenRows[screenRow];
    Require(row >= 1 && row <= kScreenRows);
    if (row == kFunctionKeyRow && rowTwentyFiveTaken) continue;
    Require(CellAt(screen, row, offset % kScreenColumns + 1).code == std::uint8_t(line.text[i]));
  }
}

Key KeyAt(const std::uint8_t* data, std::size_t size, std::size_t& at) {
  const std::uint8_t byte = data[at++];
  if (byte == 0xFF) return Key{Key::Kind::Break, {}};
  if (byte == 0xFE) return Key{Key::Kind::Discarded, {}};
  if (byte != 0) return Key{Key::Kind::Code, std::string(1, char(byte))};
  const char scan = at < size ? char(data[at++]) : char(72);
  return Key{Key::Kind::Code, std::string{'\0', scan}};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 3) return 0;
  static const int kNowhere = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  TextConsole console;
  console.outputFd = kNowhere;
  console.streamPending.reserve(4096);
  SetColors(console, 7, 1);
  ClearScreen(console);
  console.screen.cursorRow = 1 + data[0] % kScreenRows;
  console.screen.cursorColumn = 1 + data[1] % kWrapPendingColumn;
  if (data[2] & 1) {
    console.functionKeyLine = true;
    ShowFunctionKeyLine(console, true);
    if (console.screen.cursorRow == kFunctionKeyRow) console.screen.cursorRow = kScrollBottomRow;
  }
  bool rowTwentyFiveTaken = console.functionKeyLine;
  std::size_t at = 3;
  try {
    AnswerLine line = StartAnswerLine(console);
    while (at < size) {
      const Key key = KeyAt(data, size, at);
      const std::string held = line.text;
      if (ApplyKey(line, console, key)) {
        Require(line.text == held);
        line = StartAnswerLine(console);
      }
      rowTwentyFiveTaken = rowTwentyFiveTaken || console.functionKeyLine;
      CheckLine(line, console, rowTwentyFiveTaken);
    }
  } catch (const RunTimeError& ending) {
    Require(ending.kind == EndingKind::Break);
  }
  return 0;
}
