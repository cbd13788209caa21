// The terminal backend in a real pseudo-terminal, read through libvterm: what
// a drawn model looks like, what a refresh sends, resizing, decoded keys, and
// the terminal settings given back on every way the program can end.
#include "runtime/console/terminal_backend.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <exception>
#include <functional>
#include <string>
#include <tuple>
#include <vector>

#include "runtime/console/keyboard.h"
#include "runtime/ending_signals.h"
#include "tests/support/pty_terminal.h"

namespace {

// Palette indexes in ANSI numbering, as the emulator reports them.
constexpr int kAnsiBlack = 0, kAnsiRed = 1, kAnsiBlue = 4, kAnsiLightGrey = 7;
constexpr int kAnsiDarkGrey = 8, kAnsiYellow = 11, kAnsiWhite = 15;

struct TextAt {
  int row;
  int column;
  std::string text;
  std::uint8_t attribute;
};

ScreenModel Model(const std::vector<TextAt>& texts, std::uint8_t fill = 0x07) {
  ScreenModel model;
  for (Cell& cell : model.cells) cell = Cell{' ', fill};
  for (const TextAt& t : texts) {
    EXPECT_LE(t.column - 1 + int(t.text.size()), kScreenColumns) << t.text;
    for (std::size_t i = 0; i < t.text.size(); ++i) {
      CellAt(model, t.row, t.column + int(i)) = Cell{static_cast<std::uint8_t>(t.text[i]), t.attribute};
    }
  }
  return model;
}

// What the program side starts with in its pseudo-terminal: the terminal
// taken over on descriptors 0 and 1 and the keyboard read raw on 0, without
// core files (the signal tests end programs with core-dumping signals).
struct ProgramSide {
  TerminalBackend terminal;
  Keyboard keyboard;
};

void StartProgramSide(ProgramSide& side) {
  rlimit noCore{0, 0};
  ::setrlimit(RLIMIT_CORE, &noCore);
  StartTerminal(side.terminal, 0, 1);
  StartKeyboard(side.keyboard, 0, true);
}

// Shows the model, then waits for the given key.
void ShowUntilKey(ProgramSide& side, const ScreenModel& model, const std::string& text) {
  PresentScreen(side.terminal, model);
  while (ReadKey(side.keyboard, -1).text != text) {
  }
}

// The program side: the model drawn, then changed by each key through
// onKey until it answers false; the terminal is given back at the end.
int RunScreen(ScreenModel model, const std::function<bool(ScreenModel&, const Key&)>& onKey) {
  ProgramSide side;
  StartProgramSide(side);
  for (;;) {
    PresentScreen(side.terminal, model);
    const Key key = ReadKey(side.keyboard, 100);
    if (key.kind == Key::Kind::None) continue;
    if (key.kind == Key::Kind::EndOfInput || !onKey(model, key)) break;
  }
  RestoreTerminal(side.terminal);
  return 0;
}

bool UntilQ(ScreenModel&, const Key& key) { return key.text != "q"; }

bool IsRaw(const termios& settings) {
  return (settings.c_lflag & (ICANON | ECHO | ISIG | IEXTEN)) == 0 && (settings.c_iflag & (IXON | ICRNL)) == 0 &&
         settings.c_cc[VMIN] == 1 && settings.c_cc[VTIME] == 0;
}

std::string Describe(const termios& s) {
  char text[128];
  std::snprintf(text, sizeof text, "iflag %o oflag %o cflag %o lflag %o", unsigned(s.c_iflag), unsigned(s.c_oflag),
                unsigned(s.c_cflag), unsigned(s.c_lflag));
  return text;
}

void ExpectGivenBack(PtyTerminal& pty) {
  Pump(pty);
  EXPECT_TRUE(SameSettings(SlaveSettings(pty), pty.settingsAtStart))
      << "now " << Describe(SlaveSettings(pty)) << ", at start " << Describe(pty.settingsAtStart);
  EXPECT_TRUE(CursorOf(pty).visible);
}

const std::string kPattern = "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ!@#$%^&*()-=+[]{}<";  // 80 characters

}  // namespace

TEST(TerminalBackend, DrawsTextColoursBlinkGlyphsAndCursor) {
  std::string lowCodes;
  for (int code = 1; code < 32; ++code) lowCodes.push_back(static_cast<char>(code));
  lowCodes.push_back('\x7f');
  ScreenModel model = Model({{1, 1, "Waveband Slider", 0x17},
                             {2, 1, lowCodes, 0x07},
                             {3, 1, "B", 0x8E},
                             {3, 2, "W", 0x4F},
                             {3, 3, "g", 0x08},
                             {25, 1, "L", 0x17},
                             {25, 80, "Z", 0x17}},
                            0x17);
  model.cursorRow = 5;
  model.cursorColumn = 10;
  model.cursorShape = CursorShape::Thin;

  PtyTerminal pty;
  // The shape given back depends on which terminal this claims to be: xterm here.
  ::unsetenv("VTE_VERSION");
  ::unsetenv("KONSOLE_VERSION");
  ASSERT_TRUE(StartFunctionInPty(pty, [&model] {
    return RunScreen(model, [](ScreenModel& m, const Key& key) {
      if (key.text == "h") m.cursorShape = CursorShape::HalfCell;
      if (key.text == "n") m.cursorShape = CursorShape::Hidden;
      if (key.text == "w") m.cursorRow = 7, m.cursorColumn = kWrapPendingColumn, m.cursorShape = CursorShape::Thin;
      return key.text != "q";
    });
  }));
  ASSERT_TRUE(WaitUntil(pty, [&] {
    return CellOf(pty, 25, 80).text == "Z" && CursorOf(pty).row == 5 && CursorOf(pty).column == 10;
  })) << RowText(pty, 25);

  // Writing the bottom-right cell scrolled nothing away.
  EXPECT_EQ(RowText(pty, 1), "Waveband Slider");
  EXPECT_EQ(RowText(pty, 25).substr(0, 1), "L");
  EXPECT_EQ(RowText(pty, 2), "☺☻♥♦♣♠•◘○◙♂♀♪♫☼►◄↕‼¶§▬↨↑↓→←∟↔▲▼⌂");

  struct Look {
    int row, column, foreground, background;
    bool blink;
  };
  for (const Look& look : std::vector<Look>{{1, 1, kAnsiLightGrey, kAnsiBlue, false},
                                            {10, 40, kAnsiLightGrey, kAnsiBlue, false},
                                            {3, 1, kAnsiYellow, kAnsiBlack, true},
                                            {3, 2, kAnsiWhite, kAnsiRed, false},
                                            {3, 3, kAnsiDarkGrey, kAnsiBlack, false},
                                            // light grey on black is the terminal's own colours
                                            {2, 1, -1, -1, false}}) {
    const PtyCell cell = CellOf(pty, look.row, look.column);
    EXPECT_EQ(cell.foreground, look.foreground) << look.row << "," << look.column;
    EXPECT_EQ(cell.background, look.background) << look.row << "," << look.column;
    EXPECT_EQ(cell.blink, look.blink) << look.row << "," << look.column;
  }
  EXPECT_TRUE(CursorOf(pty).visible);
  EXPECT_EQ(CursorOf(pty).shape, PtyCursorShape::Underline);

  SendBytes(pty, "h");
  EXPECT_TRUE(WaitUntil(pty, [&] { return CursorOf(pty).shape == PtyCursorShape::Block && CursorOf(pty).visible; }));
  SendBytes(pty, "n");
  EXPECT_TRUE(WaitUntil(pty, [&] { return !CursorOf(pty).visible; }));
  // Wrap pending: the cursor shows in column 80.
  SendBytes(pty, "w");
  EXPECT_TRUE(WaitUntil(pty, [&] {
    const PtyCursor c = CursorOf(pty);
    return c.visible && c.row == 7 && c.column == 80 && c.shape == PtyCursorShape::Underline;
  }));

  SendBytes(pty, "q");
  ASSERT_TRUE(WaitForExit(pty));
  EXPECT_TRUE(WIFEXITED(pty.waitStatus) && WEXITSTATUS(pty.waitStatus) == 0);
  ExpectGivenBack(pty);
  // xterm's own default shape again: a steady block (DECSCUSR 0 would make it blink).
  EXPECT_EQ(CursorOf(pty).shape, PtyCursorShape::Block);
  EXPECT_FALSE(CursorOf(pty).blinking);
  EXPECT_EQ(CursorOf(pty).row, 7);                        // where the program left it
  EXPECT_EQ(RowText(pty, 1), "Waveband Slider");          // the last screen stays
}

TEST(TerminalBackend, RefreshWithoutChangesWritesNothing) {
  const ScreenModel model = Model({{1, 1, "unchanged", 0x1F}, {12, 30, "screen", 0x07}});
  PtyTerminal pty;
  ASSERT_TRUE(StartFunctionInPty(pty, [&model] {
    ProgramSide side;
    StartProgramSide(side);
    ShowUntilKey(side, model, "x");
    PresentScreen(side.terminal, model);
    PresentScreen(side.terminal, model);
    ::_exit(0);  // without giving the terminal back: that would write too
    return 0;
  }));
  ASSERT_TRUE(WaitUntil(pty, [&] { return RowText(pty, 12) == std::string(29, ' ') + "screen" && CursorOf(pty).row == 1; }));
  const std::size_t afterFirst = pty.bytesReceived;
  SendBytes(pty, "x");
  ASSERT_TRUE(WaitForExit(pty));
  EXPECT_EQ(pty.bytesReceived, afterFirst);
}

TEST(TerminalBackend, RefreshSendsOnlyTheChangedCells) {
  PtyTerminal pty;
  ASSERT_TRUE(StartFunctionInPty(pty, [] {
    return RunScreen(Model({{1, 1, kPattern, 0x07}}), [](ScreenModel& m, const Key& key) {
      if (key.text == "x") CellAt(m, 10, 10).code = '#';
      return key.text != "q";
    });
  }));
  ASSERT_TRUE(WaitUntil(pty, [&] { return RowText(pty, 1) == kPattern; }));
  // Another program scribbles on a cell the model did not change: a refresh
  // that re-sent everything would paint it over.
  WriteAsAnotherProgram(pty, "\x1b[5;5HX");
  ASSERT_TRUE(WaitUntil(pty, [&] { return CellOf(pty, 5, 5).text == "X"; }));
  SendBytes(pty, "x");
  ASSERT_TRUE(WaitUntil(pty, [&] { return CellOf(pty, 10, 10).text == "#"; }));
  EXPECT_EQ(CellOf(pty, 5, 5).text, "X");
  EXPECT_EQ(CursorOf(pty).row, 1);  // the cursor is put back where the model has it
  EXPECT_EQ(CursorOf(pty).column, 1);
  SendBytes(pty, "q");
  ASSERT_TRUE(WaitForExit(pty));
}

namespace {

// The colours a cell of these attributes shows: the terminal's defaults for
// light grey on black, else the palette index in ANSI numbering.
struct Colours {
  int foreground, background;
};
Colours ColoursOf(std::uint8_t attribute) {
  if (attribute == 0x07) return {-1, -1};
  constexpr int kAnsi[8] = {0, 4, 2, 6, 1, 5, 3, 7};
  const int foreground = attribute & 15;
  return {foreground < 8 ? kAnsi[foreground] : 8 + kAnsi[foreground - 8], kAnsi[(attribute >> 4) & 7]};
}

// The first rows of the model as the terminal shows them, from model row
// firstRow on: every cell's character and colours. Empty when they match,
// else the first cell that differs.
std::string ModelRowsDiffer(const PtyTerminal& pty, const ScreenModel& model, int rows, int firstRow = 1) {
  for (int row = 1; row <= rows; ++row) {
    for (int column = 1; column <= kScreenColumns; ++column) {
      const Cell& cell = CellAt(model, row + firstRow - 1, column);
      const PtyCell shown = CellOf(pty, row, column);
      const Colours colours = ColoursOf(cell.attribute);
      if (shown.text != std::string(1, char(cell.code)) || shown.foreground != colours.foreground ||
          shown.background != colours.background) {
        return "row " + std::to_string(row) + " column " + std::to_string(column) + ": '" + shown.text + "'";
      }
    }
  }
  return "";
}

// The notice to enlarge the terminal, as a person sees it: the lines that say
// what is needed and what the window has, centred, light grey on blue in
// every cell, and no cursor. Empty when it is shown, else what is wrong.
std::string NoticeDiffers(const PtyTerminal& pty, int rows, int columns) {
  if (CursorOf(pty).visible) return "the cursor is visible";
  const std::string size = "this one is " + std::to_string(columns) + "x" + std::to_string(rows) + ".";
  std::string words;  // the notice's lines joined, as they are read
  for (int row = 1; row <= rows; ++row) {
    for (int column = 1; column <= columns; ++column) {
      const PtyCell cell = CellOf(pty, row, column);
      if (cell.foreground != kAnsiLightGrey || cell.background != kAnsiBlue) {
        return "row " + std::to_string(row) + " column " + std::to_string(column) + " is not light grey on blue";
      }
    }
    const std::string text = RowText(pty, row);
    const std::size_t start = text.find_first_not_of(' ');
    if (start == std::string::npos) continue;
    const std::size_t right = std::size_t(columns) - text.size();
    if (start > right + 1 || right > start + 1) return "row " + std::to_string(row) + " is not centred: " + text;
    words += (words.empty() ? "" : " ") + text.substr(start);
  }
  if (words.find("Waveband Slider needs a window of 80x25; " + size) == std::string::npos) {
    return "the notice reads: " + words;
  }
  return "";
}

}  // namespace

// Too small a terminal shows a notice instead of a clipped screen; 80x24 is
// large enough while row 25 is blank; growing back brings the whole screen,
// every cell and the cursor.
TEST(TerminalBackend, SmallTerminalShowsANoticeUntilItIsLargeEnough) {
  ScreenModel model = Model({{1, 1, kPattern, 0x17}, {20, 1, "row twenty", 0x1E}, {24, 70, "row 24", 0x17}}, 0x17);
  model.cursorRow = 22;
  model.cursorColumn = 5;
  model.cursorShape = CursorShape::Thin;
  PtyTerminal pty;
  ASSERT_TRUE(StartFunctionInPty(pty, [&model] {
    return RunScreen(model, [](ScreenModel& m, const Key& key) {
      // The function-key labels on row 25, and that row blank again.
      if (key.text == "f") CellAt(m, 25, 1).code = '1';
      if (key.text == "b") CellAt(m, 25, 1).code = ' ';
      return key.text != "q";
    });
  }));
  ASSERT_TRUE(WaitUntil(pty, [&] { return ModelRowsDiffer(pty, model, 25).empty(); }));

  struct Step {
    int rows, columns;
    std::string key;  // typed after the resize
    bool notice;
  };
  const std::vector<Step> steps = {
      {24, 80, "", false}, {24, 80, "f", true}, {24, 80, "b", false}, {25, 79, "", true},
      {20, 60, "", true},  {6, 30, "", true},   {25, 80, "", false},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(std::to_string(step.columns) + "x" + std::to_string(step.rows) + " " + step.key);
    ResizePty(pty, step.rows, step.columns);
    if (!step.key.empty()) SendBytes(pty, step.key);
    if (step.key == "b") CellAt(model, 25, 1).code = ' ';
    std::string differs;
    EXPECT_TRUE(WaitUntil(pty, [&] {
      if (step.notice) {
        differs = NoticeDiffers(pty, step.rows, step.columns);
      } else {
        const PtyCursor c = CursorOf(pty);
        differs = ModelRowsDiffer(pty, model, step.rows);
        if (differs.empty() && !(c.visible && c.row == 22 && c.column == 5)) differs = "the cursor is not back";
      }
      return differs.empty();
    })) << differs;
  }
  SendBytes(pty, "q");
  ASSERT_TRUE(WaitForExit(pty));
  ExpectGivenBack(pty);
}

// The last refresh before the end does not leave the notice behind: the rows
// down to the cursor's fill the small terminal, with the cursor in its place.
TEST(TerminalBackend, LastScreenInASmallTerminalShowsTheRowsDownToTheCursor) {
  ScreenModel model = Model({}, 0x17);
  for (int row = 1; row <= 24; ++row) {
    const std::string text = "row " + std::to_string(row);
    for (std::size_t i = 0; i < text.size(); ++i) CellAt(model, row, 1 + int(i)).code = std::uint8_t(text[i]);
  }
  model.cursorRow = 22;
  model.cursorColumn = 7;
  model.cursorShape = CursorShape::Thin;
  PtyOptions small;
  small.rows = 10;
  small.columns = 80;
  PtyTerminal pty;
  ASSERT_TRUE(StartFunctionInPty(pty, [&model] {
    ProgramSide side;
    StartProgramSide(side);
    ShowUntilKey(side, model, "e");
    PresentLastScreen(side.terminal, model);
    RestoreTerminal(side.terminal);
    return 0;
  }, small));
  ASSERT_TRUE(WaitUntil(pty, [&] { return NoticeDiffers(pty, 10, 80).empty(); })) << NoticeDiffers(pty, 10, 80);
  SendBytes(pty, "e");
  ASSERT_TRUE(WaitForExit(pty));
  Pump(pty);
  EXPECT_EQ(ModelRowsDiffer(pty, model, 10, 13), "");
  EXPECT_EQ(CursorOf(pty).row, 10);
  EXPECT_EQ(CursorOf(pty).column, 7);
  ExpectGivenBack(pty);
}

// A terminal whose type has no colours shows every cell in its own colours;
// blinking stays, since monochrome terminals have it.
TEST(TerminalBackend, MonochromeTerminalIsDrawnInItsOwnColours) {
  const ScreenModel model = Model({{1, 1, "grey on blue", 0x17}, {2, 1, "B", 0x8E}, {2, 2, "W", 0x4F}}, 0x17);
  PtyOptions mono;
  mono.environment = {"TERM=xterm-mono"};
  PtyTerminal pty;
  ASSERT_TRUE(StartFunctionInPty(pty, [&model] { return RunScreen(model, UntilQ); }, mono));
  ASSERT_TRUE(WaitUntil(pty, [&] { return RowText(pty, 1) == "grey on blue" && RowText(pty, 2) == "BW"; }));
  for (const auto& [row, column, blink] : std::vector<std::tuple<int, int, bool>>{{1, 1, false}, {2, 1, true},
                                                                                  {2, 2, false}, {12, 40, false}}) {
    const PtyCell cell = CellOf(pty, row, column);
    EXPECT_EQ(cell.foreground, -1) << row << "," << column;
    EXPECT_EQ(cell.background, -1) << row << "," << column;
    EXPECT_EQ(cell.blink, blink) << row << "," << column;
  }
  SendBytes(pty, "q");
  ASSERT_TRUE(WaitForExit(pty));
  ExpectGivenBack(pty);
}

// TERM=dumb cannot place the cursor: nothing is taken over, not even the
// keyboard, and not one byte is written.
TEST(TerminalBackend, DumbTerminalIsLeftAlone) {
  PtyOptions dumb;
  dumb.environment = {"TERM=dumb"};
  PtyTerminal pty;
  ASSERT_TRUE(StartFunctionInPty(pty, [] {
    TerminalBackend terminal;
    StartTerminal(terminal, 0, 1);
    PresentScreen(terminal, Model({{1, 1, "never shown", 0x17}}));
    const bool leftAlone = terminal.cannotShowScreen && !terminal.active && !terminal.rawMode;
    RestoreTerminal(terminal);
    return leftAlone ? 0 : 1;
  }, dumb));
  ASSERT_TRUE(WaitForExit(pty));
  EXPECT_TRUE(WIFEXITED(pty.waitStatus) && WEXITSTATUS(pty.waitStatus) == 0);
  Pump(pty);
  EXPECT_EQ(pty.bytesReceived, 0u);
  EXPECT_TRUE(SameSettings(SlaveSettings(pty), pty.settingsAtStart));
}

TEST(TerminalBackend, TypedKeysArriveDecodedInRawMode) {
  PtyTerminal pty;
  ASSERT_TRUE(StartFunctionInPty(pty, [] {
    int column = 1;
    return RunScreen(Model({{2, 1, "ready", 0x07}}), [&column](ScreenModel& m, const Key& key) {
      if (key.text == "q") return false;
      std::string shown = key.kind == Key::Kind::Break       ? "B"
                          : key.kind == Key::Kind::Discarded ? "D"
                          : key.text.size() == 2             ? "0:" + std::to_string(int(std::uint8_t(key.text[1])))
                                                              : std::to_string(int(std::uint8_t(key.text[0])));
      shown += ' ';
      for (char c : shown) CellAt(m, 1, column++) = Cell{static_cast<std::uint8_t>(c), 0x07};
      return true;
    });
  }));
  ASSERT_TRUE(WaitUntil(pty, [&] { return RowText(pty, 2) == "ready"; }));
  EXPECT_TRUE(IsRaw(SlaveSettings(pty))) << Describe(SlaveSettings(pty));

  struct Typed {
    std::string bytes;
    std::string shown;
  };
  const std::vector<Typed> keys = {
      {"\x1b[A", "0:72"}, {"\x1bOA", "0:72"}, {"\x1b[1;5D", "0:115"}, {"\x1bOP", "0:59"},
      {"\x1b[15;2~", "0:88"}, {"\x1b[3;6~", "B"}, {"\x1b[5;5~", "D"}, {"\xc3\xa9", "130"},
      {"\x7f", "8"}, {"\x03", "3"}, {"\x1a", "26"}, {"\x1c", "28"}, {"\x11", "17"}, {"\x16", "22"},
      {"\r", "13"}, {"\n", "10"}, {"\x1b", "27"}, {"\x1b" "a", "0:30"}, {std::string(1, '\0'), "0:3"},
  };
  std::string expected;
  for (const Typed& key : keys) {
    expected += key.shown;
    SendBytes(pty, key.bytes);
    // One key at a time, so no two of them can merge into an Alt combination.
    ASSERT_TRUE(WaitUntil(pty, [&] { return RowText(pty, 1) == expected; }))
        << "after " << key.shown << ": " << RowText(pty, 1);
    expected += ' ';
  }
  SendBytes(pty, "q");
  ASSERT_TRUE(WaitForExit(pty));
  EXPECT_TRUE(WIFEXITED(pty.waitStatus) && WEXITSTATUS(pty.waitStatus) == 0);  // Ctrl+C, Ctrl+Z, Ctrl+\ were keys
  ExpectGivenBack(pty);
}

// Every signal whose default ends the process (the real-time ones by their
// first and last), sent from outside; those this test process itself does
// not leave at their default (a sanitizer's own handlers) are left out.
TEST(TerminalBackend, SignalsFromOutsideGiveTheTerminalBackAndStillEndTheProgram) {
  std::vector<int> signals(std::begin(kFixedEndingSignals), std::end(kFixedEndingSignals));
  signals.push_back(SIGRTMIN);
  signals.push_back(SIGRTMAX);
  for (int signal : signals) {
    struct sigaction now {};
    ::sigaction(signal, nullptr, &now);
    if ((now.sa_flags & SA_SIGINFO) != 0 || now.sa_handler != SIG_DFL) continue;
    PtyTerminal pty;
    ASSERT_TRUE(StartFunctionInPty(pty, [] {
      const rlimit noCore{0, 0};  // SIGQUIT, SIGXCPU, SIGSYS and others would leave one
      ::setrlimit(RLIMIT_CORE, &noCore);
      return RunScreen(Model({{1, 1, "running", 0x07}}), UntilQ);
    }));
    ASSERT_TRUE(WaitUntil(pty, [&] { return RowText(pty, 1) == "running" && IsRaw(SlaveSettings(pty)); }));
    SignalProgram(pty, signal);
    ASSERT_TRUE(WaitForExit(pty)) << strsignal(signal);
    EXPECT_TRUE(WIFSIGNALED(pty.waitStatus) && WTERMSIG(pty.waitStatus) == signal) << strsignal(signal);
    ExpectGivenBack(pty);
  }
}

TEST(TerminalBackend, CrashesAndExitsGiveTheTerminalBack) {
  struct Ending {
    const char* name;
    std::function<void()> end;
    int signal;  // 0: ends with exit status 0; -1: ends abnormally in some way
  };
  const std::vector<Ending> endings = {
      {"abort", [] { std::abort(); }, SIGABRT},
      {"terminate", [] { std::terminate(); }, SIGABRT},
      {"exit without restoring", [] { std::exit(0); }, 0},
      // Under the address sanitizer its own report ends the process instead.
      {"segmentation fault", [] { ::raise(SIGSEGV); }, -1},
  };
  for (const Ending& ending : endings) {
    PtyTerminal pty;
    ASSERT_TRUE(StartFunctionInPty(pty, [&ending] {
      ProgramSide side;
      StartProgramSide(side);
      ShowUntilKey(side, Model({{1, 1, "running", 0x07}}), "e");
      ending.end();
      return 3;
    }));
    ASSERT_TRUE(WaitUntil(pty, [&] { return RowText(pty, 1) == "running" && IsRaw(SlaveSettings(pty)); }));
    SendBytes(pty, "e");
    ASSERT_TRUE(WaitForExit(pty)) << ending.name;
    if (ending.signal > 0) {
      EXPECT_TRUE(WIFSIGNALED(pty.waitStatus) && WTERMSIG(pty.waitStatus) == ending.signal) << ending.name;
    } else if (ending.signal == 0) {
      EXPECT_TRUE(WIFEXITED(pty.waitStatus) && WEXITSTATUS(pty.waitStatus) == 0) << ending.name;
    } else {
      EXPECT_FALSE(WIFEXITED(pty.waitStatus) && WEXITSTATUS(pty.waitStatus) == 0) << ending.name;
    }
    SCOPED_TRACE(ending.name);
    ExpectGivenBack(pty);
  }
}

TEST(TerminalBackend, StopAndContinueGiveBackAndTakeAgainTheTerminal) {
  PtyTerminal pty;
  ASSERT_TRUE(StartFunctionInPty(pty, [] { return RunScreen(Model({{1, 1, "program screen", 0x17}}), UntilQ); }));
  ASSERT_TRUE(WaitUntil(pty, [&] { return RowText(pty, 1) == "program screen" && IsRaw(SlaveSettings(pty)); }));

  // kill -TSTP: the terminal is given back before the program stops.
  SignalProgram(pty, SIGTSTP);
  ASSERT_TRUE(WaitUntil(pty, [&] { return ProgramStopped(pty); }));
  ExpectGivenBack(pty);
  WriteAsAnotherProgram(pty, "\x1b[H\x1b[2J$ fg\r\n");  // the shell meanwhile
  ASSERT_TRUE(WaitUntil(pty, [&] { return RowText(pty, 1) == "$ fg"; }));
  SignalProgram(pty, SIGCONT);
  EXPECT_TRUE(WaitUntil(pty, [&] { return IsRaw(SlaveSettings(pty)) && RowText(pty, 1) == "program screen"; }))
      << RowText(pty, 1);

  // SIGSTOP cannot be caught; a shell puts its own settings back meanwhile.
  SignalProgram(pty, SIGSTOP);
  ASSERT_TRUE(WaitUntil(pty, [&] { return ProgramStopped(pty); }));
  ::tcsetattr(pty.slave, TCSANOW, &pty.settingsAtStart);
  WriteAsAnotherProgram(pty, "\x1b[H\x1b[2J$ fg\r\n");
  ASSERT_TRUE(WaitUntil(pty, [&] { return RowText(pty, 1) == "$ fg"; }));
  SignalProgram(pty, SIGCONT);
  EXPECT_TRUE(WaitUntil(pty, [&] { return IsRaw(SlaveSettings(pty)) && RowText(pty, 1) == "program screen"; }))
      << RowText(pty, 1);

  SendBytes(pty, "q");
  ASSERT_TRUE(WaitForExit(pty));
  EXPECT_TRUE(WIFEXITED(pty.waitStatus) && WEXITSTATUS(pty.waitStatus) == 0);
  ExpectGivenBack(pty);
}

TEST(TerminalBackend, KeysTypedBeforeStartAreKeptInOrder) {
  PtyTerminal pty;
  ASSERT_TRUE(StartFunctionInPty(pty, [] {
    // Start only once the typed line is waiting in the terminal's queue.
    int waiting = 0;
    while (::ioctl(0, FIONREAD, &waiting) == 0 && waiting == 0) {
      pollfd none{-1, 0, 0};
      ::poll(&none, 1, 1);
    }
    int column = 1;
    return RunScreen(Model({{2, 1, "started", 0x07}}), [&column](ScreenModel& m, const Key& key) {
      if (key.text == "q") return false;
      const std::string shown = (key.text.size() == 2 ? "0:" + std::to_string(int(key.text[1]))
                                                      : std::to_string(int(key.text[0]))) + " ";
      for (char c : shown) CellAt(m, 1, column++) = Cell{static_cast<std::uint8_t>(c), 0x07};
      return true;
    });
  }));
  SendBytes(pty, "k\x1b[Bz\n");
  EXPECT_TRUE(WaitUntil(pty, [&] { return RowText(pty, 1) == "107 0:80 122 10"; })) << RowText(pty, 1);
  SendBytes(pty, "q");
  ASSERT_TRUE(WaitForExit(pty));
}

TEST(TerminalBackend, HangUpIsTheEndOfInput) {
  PtyTerminal pty;
  ASSERT_TRUE(StartFunctionInPty(pty, [] {
    std::signal(SIGHUP, SIG_IGN);  // as under nohup: the hang-up is then seen only by reading
    ProgramSide side;
    StartProgramSide(side);
    PresentScreen(side.terminal, Model({{1, 1, "waiting", 0x07}}));
    Key key;
    while ((key = ReadKey(side.keyboard, -1)).kind != Key::Kind::EndOfInput) {
    }
    RestoreTerminal(side.terminal);  // must not hang or fail on a terminal that is gone
    return ReadKey(side.keyboard, 0).kind == Key::Kind::EndOfInput ? 7 : 8;
  }));
  ASSERT_TRUE(WaitUntil(pty, [&] { return RowText(pty, 1) == "waiting"; }));
  ::close(pty.master);
  pty.master = -1;
  ASSERT_TRUE(WaitForExit(pty));
  EXPECT_TRUE(WIFEXITED(pty.waitStatus) && WEXITSTATUS(pty.waitStatus) == 7);
}

TEST(TerminalBackend, RestoreWorksFromTheBackground) {
  PtyTerminal pty;
  ASSERT_TRUE(StartFunctionInPty(pty, [] {
    TerminalBackend terminal;
    StartTerminal(terminal, 0, 1);
    PresentScreen(terminal, Model({{1, 1, "moved to the background", 0x07}}));
    // Hand the foreground to the monitor's group, as a shell's bg would.
    std::signal(SIGTTOU, SIG_IGN);
    ::tcsetpgrp(0, ::getpgid(::getppid()));
    std::signal(SIGTTOU, SIG_DFL);
    RestoreTerminal(terminal);  // a plain tcsetattr here would stop the program with SIGTTOU
    return 0;
  }));
  ASSERT_TRUE(WaitForExit(pty)) << (ProgramStopped(pty) ? "stopped" : "running");
  EXPECT_TRUE(WIFEXITED(pty.waitStatus) && WEXITSTATUS(pty.waitStatus) == 0);
  ExpectGivenBack(pty);
}

// bg, then fg before the program touches the terminal again: fg sends no
// SIGCONT to a running job, so nothing tells the program; its next refresh
// finds it in the foreground and takes the terminal back there (raw mode, a
// whole redraw), and keys are read raw again.
TEST(TerminalBackend, BroughtBackWithoutAContinueTakesTheTerminalAtTheNextRefresh) {
  int go[2];
  ASSERT_EQ(::pipe(go), 0);
  PtyTerminal pty;
  ASSERT_TRUE(StartFunctionInPty(pty, [&go] {
    ::close(go[1]);
    TerminalBackend terminal;
    StartTerminal(terminal, 0, 1);
    PresentScreen(terminal, Model({{1, 1, "before the stop", 0x17}}));
    char byte = 0;
    while (::read(go[0], &byte, 1) < 0 && errno == EINTR) {  // away from the terminal meanwhile
    }
    Keyboard keyboard;
    StartKeyboard(keyboard, 0, true);
    const ScreenModel after = Model({{1, 1, "after fg", 0x17}});
    for (;;) {
      PresentScreen(terminal, after);
      if (!MayReadKeys(terminal)) continue;
      const Key key = ReadKey(keyboard, 100);
      if (key.kind == Key::Kind::EndOfInput || key.text == "q") break;
    }
    RestoreTerminal(terminal);
    return 0;
  }));
  ::close(go[0]);
  ASSERT_TRUE(WaitUntil(pty, [&] { return RowText(pty, 1) == "before the stop" && IsRaw(SlaveSettings(pty)); }));

  SignalProgram(pty, SIGTSTP);
  ASSERT_TRUE(WaitUntil(pty, [&] { return pty.stops == 1; }));
  PutProgramInForeground(pty, false);
  WriteAsAnotherProgram(pty, "\x1b[H\x1b[2J\x1b[3;1H$ bg\r\n");
  ASSERT_TRUE(WaitUntil(pty, [&] { return RowText(pty, 3) == "$ bg"; }));
  SignalProgram(pty, SIGCONT);  // bg
  PutProgramInForeground(pty, true);  // fg of a running job: no signal
  ASSERT_EQ(::write(go[1], "g", 1), 1);
  ::close(go[1]);
  EXPECT_TRUE(WaitUntil(pty, [&] {
    return IsRaw(SlaveSettings(pty)) && RowText(pty, 1) == "after fg" && RowText(pty, 3).empty();
  })) << RowText(pty, 1) << "|" << RowText(pty, 3);
  SendBytes(pty, "q");
  ASSERT_TRUE(WaitForExit(pty));
  EXPECT_TRUE(WIFEXITED(pty.waitStatus) && WEXITSTATUS(pty.waitStatus) == 0);
  EXPECT_EQ(pty.stops, 1);
  ExpectGivenBack(pty);
}
