// A text console on pipes, for the tests of the console, the answer editor
// and the endings: no terminal is involved, the screen model does all the
// work, and every byte the console writes can be read back. Also what those
// tests ask of the screen model.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <stdexcept>
#include <string>

#include "runtime/console/text_console.h"
#include "tests/support/test_helpers.h"

// A started console whose input is a pipe holding the typed bytes, closed
// behind them, and whose output is a pipe. By default every typed byte is a
// key, as with a redirected input, and the input ends after the last one;
// with decodeAsTerminal the bytes go through the key decoder as a terminal's
// would. Both ends of the output are non-blocking: Written() never waits, and
// a test that does not read the output cannot hang once the pipe is full (the
// console drops what a full redirected output cannot take).
struct PipedConsole {
  int input[2] = {-1, -1};
  int output[2] = {-1, -1};
  TextConsole console;

  explicit PipedConsole(const std::string& typed = "", bool decodeAsTerminal = false) {
    if (::pipe(input) != 0 || ::pipe(output) != 0) throw std::runtime_error("pipe");
    if (::write(input[1], typed.data(), typed.size()) != ssize_t(typed.size())) throw std::runtime_error("write");
    ::close(input[1]);
    ::fcntl(output[0], F_SETFL, O_NONBLOCK);
    ::fcntl(output[1], F_SETFL, O_NONBLOCK);
    StartConsole(console, input[0], output[1]);
    if (decodeAsTerminal) StartKeyboard(console.keyboard, input[0], true);
  }
  ~PipedConsole() {
    StopConsole(console);
    ::close(input[0]);
    ::close(output[0]);
    ::close(output[1]);
  }
  PipedConsole(const PipedConsole&) = delete;
  PipedConsole& operator=(const PipedConsole&) = delete;

  // Everything written to the output since the last call.
  std::string Written() { return DrainPipe(output[0]); }
};

// The 80 character codes of one row of the model.
inline std::string RowText(const ScreenModel& screen, int row) {
  std::string text;
  for (int column = 1; column <= kScreenColumns; ++column) text += char(CellAt(screen, row, column).code);
  return text;
}

// Every cell set to one mark in one attribute, so untouched cells stand out.
inline void FillScreen(ScreenModel& screen, char mark, std::uint8_t attribute) {
  for (Cell& cell : screen.cells) cell = Cell{static_cast<std::uint8_t>(mark), attribute};
}

// count characters first, first + 1, ..., starting over every 26: a text in
// which neighbouring positions always differ.
inline std::string Letters(std::size_t count, char first = 'a') {
  std::string text;
  for (std::size_t i = 0; i < count; ++i) text += char(first + i % 26);
  return text;
}
