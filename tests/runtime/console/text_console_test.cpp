// The text console on its screen model: line fitting, wrapping, scrolling
// below a fixed row 25, number and formatted printing, colours, the
// function-key line, the argument checks, and the plain bytes of a redirected
// output.
#include "runtime/console/text_console.h"

#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <vector>

#include "runtime/run_time_errors.h"
#include "tests/support/console_fixture.h"

namespace {

constexpr std::uint8_t kOldAttribute = 0x4E;  // yellow on red: cells the test did not expect touched

struct TextConsoleModel : ::testing::Test, PipedConsole {
  ScreenModel& screen = console.screen;
  void SetUp() override { FillScreen(screen, '.', kOldAttribute); }
  void Place(int row, int column) {
    screen.cursorRow = row;
    screen.cursorColumn = column;
  }
  std::pair<int, int> Cursor() const { return {screen.cursorRow, screen.cursorColumn}; }
};

}  // namespace

TEST_F(TextConsoleModel, LineFitRuleDecidesWhereAnItemStarts) {
  struct Case {
    int column;        // where the cursor stands on row 5 before PrintText
    std::size_t length;
    int startRow, startColumn;  // where the item's first character lands
    std::pair<int, int> cursor;
  };
  const Case cases[] = {
      {60, 30, 6, 1, {6, 31}},   // 21 columns left: starts a new row
      {1, 30, 5, 1, {5, 31}},    // the same text in column 1 stays on the row
      {60, 21, 5, 60, {5, 81}},  // exactly what is left: same row, wrap pending
      {60, 22, 6, 1, {6, 23}},
      {1, 100, 5, 1, {6, 21}},   // longer than a row from column 1: wraps, no empty row
      {10, 100, 6, 1, {7, 21}},  // longer than what is left: new row first, then wraps
      {81, 1, 6, 1, {6, 2}},     // wrap pending leaves no column
      {81, 0, 5, 81, {5, 81}},   // an empty item always fits
  };
  for (const Case& c : cases) {
    SetUp();
    Place(5, c.column);
    const std::string text = Letters(c.length);
    PrintText(console, text);
    EXPECT_EQ(Cursor(), c.cursor) << "column " << c.column << ", length " << c.length;
    int row = c.startRow, column = c.startColumn;
    for (char expected : text) {
      if (column > kScreenColumns) ++row, column = 1;
      ASSERT_EQ(char(CellAt(screen, row, column).code), expected) << "row " << row << " column " << column;
      ++column;
    }
    if (c.startRow == 6 && c.column <= kScreenColumns) {
      EXPECT_EQ(RowText(screen, 5).substr(std::size_t(c.column - 1)), std::string(std::size_t(81 - c.column), '.'))
          << "the row left behind keeps its cells";
    }
  }
}

TEST_F(TextConsoleModel, LineEndAfterAFullRowGivesOneRow) {
  Place(3, 1);
  PrintText(console, Letters(80));
  PrintLine(console, "");
  EXPECT_EQ(Cursor(), std::make_pair(4, 1));
  PrintLine(console, Letters(80));
  EXPECT_EQ(Cursor(), std::make_pair(5, 1));
  EXPECT_EQ(RowText(screen, 4), Letters(80));
  EXPECT_EQ(RowText(screen, 5), std::string(80, '.'));

  // On the bottom row the same gives exactly one scroll.
  Place(24, 1);
  PrintLine(console, Letters(80));
  EXPECT_EQ(Cursor(), std::make_pair(24, 1));
  EXPECT_EQ(RowText(screen, 23), Letters(80));
}

TEST_F(TextConsoleModel, ScrollingMovesRowsOneTo24AndLeavesRow25) {
  for (int row = 1; row <= kScreenRows; ++row) {
    for (int column = 1; column <= kScreenColumns; ++column) CellAt(screen, row, column).code = std::uint8_t('A' + row - 1);
  }
  SetColors(console, 14, 1);
  struct Case {
    int fromRow;
  };
  for (const Case c : {Case{24}, Case{25}}) {  // a line end from row 25 acts as one from row 24
    const ScreenModel before = screen;
    Place(c.fromRow, 5);
    PrintLine(console, "");
    EXPECT_EQ(Cursor(), std::make_pair(24, 1)) << "from row " << c.fromRow;
    for (int row = 1; row <= 23; ++row) EXPECT_EQ(RowText(screen, row), RowText(before, row + 1)) << "row " << row;
    EXPECT_EQ(RowText(screen, 24), std::string(80, ' '));
    EXPECT_EQ(CellAt(screen, 24, 1).attribute, 0x1E) << "the new row is blank in the current colours";
    EXPECT_EQ(RowText(screen, 25), std::string(80, 'Y'));
  }
}

TEST_F(TextConsoleModel, PrintLineOfBlanksLeavesTheRestOfTheRow) {
  SetColors(console, 7, 1);
  MoveCursor(console, 3, 1);
  PrintLine(console, std::string(60, ' '));
  EXPECT_EQ(RowText(screen, 3), std::string(60, ' ') + std::string(20, '.'));
  EXPECT_EQ(CellAt(screen, 3, 60).attribute, 0x17);
  EXPECT_EQ(CellAt(screen, 3, 61).attribute, kOldAttribute);
  EXPECT_EQ(Cursor(), std::make_pair(4, 1));
  EXPECT_EQ(RowText(screen, 4), std::string(80, '.')) << "an empty row is not drawn on";
}

TEST_F(TextConsoleModel, PrintFormattedProgressOverwritesInPlace) {
  struct Case {
    Int16 value;
    std::string shown;
  };
  // In the order the progress line goes through them: each is printed over
  // the one before, from column 1.
  const Case cases[] = {
      {0, "   0% completed"},   {7, "   7% completed"},  {42, "  42% completed"},
      {-5, "  -5% completed"},  {-81, " -81% completed"}, {1000, " %1000% completed"},
  };
  Place(12, 20);
  for (const Case& c : cases) {
    MoveCursor(console, std::nullopt, 1);
    PrintFormatted(console, " ###% completed", c.value);
    EXPECT_EQ(RowText(screen, 12).substr(0, c.shown.size() + 1), c.shown + ".") << c.value;
    EXPECT_EQ(Cursor(), std::make_pair(12, int(c.shown.size()) + 1)) << c.value;
  }
}

TEST_F(TextConsoleModel, PrintFormattedFieldsAndWrapping) {
  struct Case {
    std::string format;
    Int16 value;
    std::string shown;
  };
  const Case cases[] = {
      {"#", 5, "5"},
      {"[#]", 12, "[%12]"},
      {"##", -32768, "%-32768"},
      {"a##b#c", 3, "a 3b#c"},  // only the first run of # is the field
      {"######", -32768, "-32768"},
  };
  for (const Case& c : cases) {
    SetUp();
    Place(2, 1);
    PrintFormatted(console, c.format, c.value);
    EXPECT_EQ(RowText(screen, 2).substr(0, c.shown.size() + 1), c.shown + ".") << c.format;
  }
  // No line-fit rule: a format that does not fit wraps where the row ends.
  SetUp();
  Place(2, 75);
  PrintFormatted(console, "abcdef###gh", 42);
  EXPECT_EQ(RowText(screen, 2).substr(74), "abcdef");
  EXPECT_EQ(RowText(screen, 3).substr(0, 6), " 42gh.");
}

TEST_F(TextConsoleModel, PrintNumberTextAndLineFit) {
  struct Case {
    std::int64_t value;
    std::string shown;
  };
  const Case cases[] = {
      {8192, " 8192 "}, {0, " 0 "}, {-5, "-5 "}, {32767, " 32767 "}, {-32768, "-32768 "},
      // Block counts of large files do not fit 16 bits.
      {6291457, " 6291457 "}, {INT64_MIN, "-9223372036854775808 "},
  };
  for (const Case& c : cases) {
    SetUp();
    Place(9, 1);
    PrintNumber(console, c.value);
    EXPECT_EQ(RowText(screen, 9).substr(0, c.shown.size() + 1), c.shown + ".") << c.value;
  }
  SetUp();
  Place(4, 1);
  PrintText(console, " File will be processed in");
  PrintNumber(console, 8192);
  PrintLine(console, "byte blocks.");
  EXPECT_EQ(RowText(screen, 4).substr(0, 45), " File will be processed in 8192 byte blocks..");
  // The number with its blanks is one item: 6 characters do not fit in 5 columns.
  SetUp();
  Place(4, 76);
  PrintNumber(console, 8192);
  EXPECT_EQ(RowText(screen, 4).substr(75), ".....");
  EXPECT_EQ(RowText(screen, 5).substr(0, 7), " 8192 .");
}

TEST_F(TextConsoleModel, ArgumentsOutOfRangeAreIllegalFunctionCalls) {
  struct Case {
    const char* call;
    std::function<void(TextConsole&)> run;
    bool refused;
  };
  const Case cases[] = {
      {"SetColors(32, 0)", [](TextConsole& c) { SetColors(c, 32, 0); }, true},
      {"SetColors(-1, 0)", [](TextConsole& c) { SetColors(c, -1, 0); }, true},
      {"SetColors(7, 16)", [](TextConsole& c) { SetColors(c, 7, 16); }, true},
      {"SetColors(7, -1)", [](TextConsole& c) { SetColors(c, 7, -1); }, true},
      {"SetColors(31, 15)", [](TextConsole& c) { SetColors(c, 31, 15); }, false},
      {"MoveCursor(0, 1)", [](TextConsole& c) { MoveCursor(c, 0, 1); }, true},
      {"MoveCursor(26, 1)", [](TextConsole& c) { MoveCursor(c, 26, 1); }, true},
      {"MoveCursor(256, 1)", [](TextConsole& c) { MoveCursor(c, 256, 1); }, true},
      {"MoveCursor(-1, -)", [](TextConsole& c) { MoveCursor(c, -1, std::nullopt); }, true},
      {"MoveCursor(1, 0)", [](TextConsole& c) { MoveCursor(c, 1, 0); }, true},
      {"MoveCursor(1, 81)", [](TextConsole& c) { MoveCursor(c, 1, 81); }, true},
      {"MoveCursor(-, 81)", [](TextConsole& c) { MoveCursor(c, std::nullopt, 81); }, true},
      {"MoveCursor(1, 1, 2)", [](TextConsole& c) { MoveCursor(c, 1, 1, 2); }, true},
      {"MoveCursor(1, 1, -1)", [](TextConsole& c) { MoveCursor(c, 1, 1, -1); }, true},
      {"MoveCursor(25, 80, 1)", [](TextConsole& c) { MoveCursor(c, 25, 80, 1); }, false},
      {"MoveCursor(25, 1) with the key line on",
       [](TextConsole& c) {
         ShowFunctionKeyLine(c, true);
         MoveCursor(c, 25, 1);
       },
       true},
      {"MoveCursor(24, 1) with the key line on",
       [](TextConsole& c) {
         ShowFunctionKeyLine(c, true);
         MoveCursor(c, 24, 1);
       },
       false},
      {"SetTextMode(0)", [](TextConsole& c) { SetTextMode(c, 0); }, false},
      {"SetTextMode(1)", [](TextConsole& c) { SetTextMode(c, 1); }, true},
      {"SetTextMode(-1)", [](TextConsole& c) { SetTextMode(c, -1); }, true},
      {"PrintFormatted without a field", [](TextConsole& c) { PrintFormatted(c, "no field", 1); }, true},
  };
  for (const Case& c : cases) {
    TextConsole fresh;
    fresh.outputFd = output[1];
    fresh.screen.cursorRow = 7;
    fresh.screen.cursorColumn = 9;
    const int number = ErrorNumberRaisedBy([&] { c.run(fresh); });
    if (c.refused) {
      EXPECT_EQ(number, ErrorNumber::IllegalFunctionCall) << c.call;
      // Nothing of a refused call takes effect.
      EXPECT_EQ(fresh.screen.cursorRow, 7) << c.call;
      EXPECT_EQ(fresh.screen.cursorColumn, 9) << c.call;
      EXPECT_EQ(CurrentAttribute(fresh), 0x07) << c.call;
      EXPECT_FALSE(fresh.cursorFlag) << c.call;
    } else {
      EXPECT_EQ(number, 0) << c.call;
    }
  }
}

TEST_F(TextConsoleModel, MoveCursorKeepsWhatIsOmitted) {
  Place(6, kWrapPendingColumn);
  MoveCursor(console, 9, std::nullopt, 1);
  EXPECT_EQ(Cursor(), std::make_pair(9, kWrapPendingColumn)) << "only a given column ends a wrap pending";
  EXPECT_TRUE(console.cursorFlag);
  MoveCursor(console, std::nullopt, 61);
  EXPECT_EQ(Cursor(), std::make_pair(9, 61));
  EXPECT_TRUE(console.cursorFlag);
  MoveCursor(console, 3, 1, 0);
  EXPECT_FALSE(console.cursorFlag);
}

TEST_F(TextConsoleModel, ColoursMakeTheAttributeByte) {
  EXPECT_EQ(CurrentAttribute(console), 0x07) << "light grey on black before the first SetColors";
  struct Case {
    int foreground, background;
    std::uint8_t attribute;
  };
  const Case cases[] = {
      {7, 0, 0x07},  {7, 1, 0x17},  {15, 7, 0x7F}, {9, 9, 0x19},  // background 8..15 shows as 0..7
      {20, 2, 0xA4}, {31, 15, 0xFF}, {16, 0, 0x80},
  };
  for (const Case& c : cases) {
    SetColors(console, c.foreground, c.background);
    ClearScreen(console);
    EXPECT_EQ(CellAt(screen, 1, 1).attribute, c.attribute) << c.foreground << " on " << c.background;
    EXPECT_EQ(CellAt(screen, 25, 80).attribute, c.attribute) << c.foreground << " on " << c.background;
  }
  // Cells already on the screen keep their colours.
  SetColors(console, 7, 1);
  ClearScreen(console);
  SetColors(console, 7, 0);
  PrintText(console, "ab");
  EXPECT_EQ(CellAt(screen, 1, 2).attribute, 0x07);
  EXPECT_EQ(CellAt(screen, 1, 3).attribute, 0x17);
}

TEST_F(TextConsoleModel, ClearScreenAndTheFunctionKeyLine) {
  MoveCursor(console, 12, 40, 1);
  SetColors(console, 7, 1);
  ClearScreen(console);
  for (int row = 1; row <= kScreenRows; ++row) EXPECT_EQ(RowText(screen, row), std::string(80, ' ')) << row;
  EXPECT_EQ(Cursor(), std::make_pair(1, 1));
  EXPECT_TRUE(console.cursorFlag) << "clearing leaves the cursor flag alone";

  const std::string labels =
      "1       2       3       4       5       6       7       8       9       10      ";
  SetColors(console, 0, 7);
  ShowFunctionKeyLine(console, true);
  EXPECT_EQ(RowText(screen, 25), labels);
  EXPECT_EQ(CellAt(screen, 25, 80).attribute, 0x70);
  // While the line is on, clearing draws it again instead of blanking it.
  FillScreen(screen, '.', kOldAttribute);
  ClearScreen(console);
  EXPECT_EQ(RowText(screen, 25), labels);
  EXPECT_EQ(RowText(screen, 24), std::string(80, ' '));
  SetColors(console, 7, 0);
  ShowFunctionKeyLine(console, false);
  EXPECT_EQ(RowText(screen, 25), std::string(80, ' '));
  EXPECT_EQ(CellAt(screen, 25, 1).attribute, 0x07);
}

TEST_F(TextConsoleModel, StreamTextInterpretsOnlyCarriageReturnAndLineFeed) {
  Place(5, 10);
  WriteStreamText(console, "\r\nDisk full\r\n");
  EXPECT_EQ(RowText(screen, 6).substr(0, 10), "Disk full.");
  EXPECT_EQ(Cursor(), std::make_pair(7, 1));
  EXPECT_EQ(RowText(screen, 5), std::string(80, '.'));

  SetUp();
  Place(5, 10);
  WriteStreamText(console, "ab\ncd");
  EXPECT_EQ(RowText(screen, 6).substr(11, 3), "cd.") << "a line feed keeps the column";

  SetUp();
  Place(5, 75);
  WriteStreamText(console, "*Break*!!!");  // no line-fit rule: wraps where the row ends
  EXPECT_EQ(RowText(screen, 5).substr(74), "*Break");
  EXPECT_EQ(RowText(screen, 6).substr(0, 5), "*!!!.");

  SetUp();
  Place(24, 3);
  WriteStreamText(console, "\r\n");
  EXPECT_EQ(Cursor(), std::make_pair(24, 1));
  EXPECT_EQ(RowText(screen, 24), std::string(80, ' ')) << "a line feed on row 24 scrolls";
  EXPECT_EQ(RowText(screen, 25), std::string(80, '.'));
}

TEST_F(TextConsoleModel, RedirectedOutputGetsPlainBytesWithCarriageReturnLineFeed) {
  PrintText(console, "ab");
  SetColors(console, 7, 1);
  ClearScreen(console);
  MoveCursor(console, 5, 60, 1);
  PrintText(console, Letters(30));  // does not fit: a line end first
  PrintLine(console, "");
  PrintFormatted(console, " ###% completed", 7);
  MoveCursor(console, std::nullopt, 1);
  PrintFormatted(console, " ###% completed", 42);
  PrintLine(console, "");
  PrintText(console, Letters(85));  // wraps at column 80
  PrintNumber(console, -5);
  WriteStreamText(console, "\r\n\x01x\n");
  Beep(console);  // no bell character in a redirected output
  EXPECT_EQ(Written(), "ab\r\n" + Letters(30) + "\r\n   7% completed  42% completed\r\n" + Letters(80) +
                           "\r\n" + Letters(85).substr(80) + "-5 \r\n\x01x\n");
}

// Held changes reach a redirected output only when shown, byte for byte as
// without holding; more than the buffer holds is written as it fills, in
// order, and the model follows every operation all the while.
TEST_F(TextConsoleModel, HeldChangesAreWrittenWhenShownWithTheSameBytes) {
  HoldChanges(console, true);
  for (int i = 0; i < 3; ++i) {
    MoveCursor(console, std::nullopt, 1);
    PrintFormatted(console, " ###% completed", 7);
  }
  EXPECT_EQ(Written(), "");
  ShowHeldChanges(console);
  EXPECT_EQ(Written(), "   7% completed   7% completed   7% completed");

  std::string expected;
  for (int i = 0; i < 2000; ++i) {
    MoveCursor(console, std::nullopt, 1);
    PrintFormatted(console, " ###% completed", Int16(i % 1000));
    const std::string digits = std::to_string(i % 1000);
    expected += " " + std::string(3 - digits.size(), ' ') + digits + "% completed";
  }
  const std::string whileHeld = Written();
  EXPECT_LT(whileHeld.size(), expected.size());
  EXPECT_EQ(RowText(screen, 1).substr(0, 15), " 999% completed");
  HoldChanges(console, false);
  EXPECT_EQ(whileHeld + Written(), expected);
}

TEST_F(TextConsoleModel, ClosedOutputIsIgnored) {
  std::signal(SIGPIPE, SIG_IGN);  // as the program's top does
  ::close(output[0]);
  output[0] = ::open("/dev/null", O_RDONLY);
  EXPECT_NO_THROW(PrintLine(console, "nobody reads this"));
  EXPECT_NO_THROW(WriteStreamText(console, "\r\nDisk full\r\n"));
  EXPECT_EQ(Cursor(), std::make_pair(4, 1)) << "the model goes on as before";
  EXPECT_EQ(RowText(screen, 3).substr(0, 10), "Disk full.");
}

TEST_F(TextConsoleModel, CursorShapeOnATerminal) {
  struct Case {
    bool cursorFlag;
    CursorShape editorCursor;
    CursorShape shown;
  };
  const Case cases[] = {
      {false, CursorShape::Hidden, CursorShape::Hidden},
      {true, CursorShape::Hidden, CursorShape::Thin},
      {false, CursorShape::Thin, CursorShape::Thin},        // the editor waits for a key
      {false, CursorShape::HalfCell, CursorShape::HalfCell}, // ... in insert mode
      {true, CursorShape::HalfCell, CursorShape::HalfCell},
  };
  console.outputIsTerminal = true;  // the model only: no terminal was started
  for (const Case& c : cases) {
    console.editorCursor = c.editorCursor;
    MoveCursor(console, 2, 2, c.cursorFlag ? 1 : 0);
    EXPECT_EQ(screen.cursorShape, c.shown) << c.cursorFlag << " " << int(c.editorCursor);
  }
  EXPECT_EQ(Written(), "") << "nothing goes to the stream while drawing on a terminal";
}

TEST(TextConsoleKeys, PollKeyAndWaitForKeyGiveCodesAndDropTheRest) {
  // Up, Ctrl+PgUp (no PC code), Pause (Ctrl+Break), q, Ctrl+C, then the input ends.
  const std::string typed = "\x1b[A\x1b[5;5~\x1b[Pq\x03";
  {
    PipedConsole piped(typed, true);
    const std::vector<std::string> expected = {std::string("\0H", 2), "", "", "q", "\x03"};
    for (const std::string& key : expected) EXPECT_EQ(PollKey(piped.console), key);
    EXPECT_EQ(EndingOf([&] { PollKey(piped.console); }).kind, EndingKind::Normal);
  }
  {
    PipedConsole piped(typed, true);
    const std::vector<std::string> expected = {std::string("\0H", 2), "q", "\x03"};
    for (const std::string& key : expected) EXPECT_EQ(WaitForKey(piped.console), key);
    EXPECT_EQ(EndingOf([&] { WaitForKey(piped.console); }).kind, EndingKind::Normal);
  }
  {
    PipedConsole piped("\x1b[A\x00", false);  // redirected: every byte is one key
    EXPECT_EQ(PollKey(piped.console), "\x1b");
    EXPECT_EQ(PollKey(piped.console), "[");
  }
}
