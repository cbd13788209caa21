// The 25x80 PC text screen as data: what the terminal backend draws and what
// the console operations change. Rows and columns are 1-based everywhere.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

constexpr int kScreenRows = 25;
constexpr int kScreenColumns = 80;
// The column a cursor stands in right after a character went into column 80:
// the next printable character starts a new row first.
constexpr int kWrapPendingColumn = 81;

// One screen row of blanks, for blanking runs of cells in one write.
constexpr std::string_view kBlankRow =
    "                                                                                ";
static_assert(kBlankRow.size() == kScreenColumns);

// A cell holds a PC character code and a PC attribute byte:
// bit 7 blinking, bits 6..4 background 0..7, bits 3..0 foreground 0..15.
struct Cell {
  std::uint8_t code = ' ';
  std::uint8_t attribute = 0x07;
  bool operator==(const Cell&) const = default;
};

// What the terminal should show at the cursor.
enum class CursorShape : std::uint8_t {
  Hidden,
  Thin,      // underline-style: the cursor of MoveCursor(..., 1) and of typing in overwrite mode
  HalfCell,  // the taller cursor of insert mode
};

struct ScreenModel {
  std::array<Cell, kScreenRows * kScreenColumns> cells{};
  int cursorRow = 1;     // 1..25
  int cursorColumn = 1;  // 1..81; 81 is wrap pending, shown in column 80
  CursorShape cursorShape = CursorShape::Hidden;
};

inline Cell& CellAt(ScreenModel& screen, int row, int column) {
  return screen.cells[(row - 1) * kScreenColumns + (column - 1)];
}
inline const Cell& CellAt(const ScreenModel& screen, int row, int column) {
  return screen.cells[(row - 1) * kScreenColumns + (column - 1)];
}
