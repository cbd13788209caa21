// A text console without a terminal for the console and editor tests: the
// screen model does all the work, and the redirected output is a pipe whose
// bytes the test can read back.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

#include "runtime/run_time_errors.h"
#include "runtime/console/text_console.h"

namespace console_test {

struct StreamConsoleFixture {
  int output[2] = {-1, -1};
  TextConsole console;

  StreamConsoleFixture() {
    if (::pipe(output) != 0) throw std::runtime_error("pipe");
    // Tests that do not read the pipe must not block once it is full.
    ::fcntl(output[1], F_SETFL, O_NONBLOCK);
    ::fcntl(output[0], F_SETFL, O_NONBLOCK);
    console.outputFd = output[1];
    console.streamPending.reserve(4096);
  }
  ~StreamConsoleFixture() {
    ::close(output[0]);
    ::close(output[1]);
  }
  StreamConsoleFixture(const StreamConsoleFixture&) = delete;
  StreamConsoleFixture& operator=(const StreamConsoleFixture&) = delete;

  // Everything written to the output since the last call.
  std::string Written() {
    std::string text;
    char buffer[4096];
    for (ssize_t n; (n = ::read(output[0], buffer, sizeof buffer)) > 0;) text.append(buffer, std::size_t(n));
    return text;
  }
};

// A started console whose input is a pipe holding the typed bytes (closed
// behind them) and whose output is a pipe. By default every byte is a key, as
// with a redirected input; with decodeAsTerminal the bytes go through the key
// decoder as a terminal's would.
struct PipedConsole {
  int input[2] = {-1, -1};
  int output[2] = {-1, -1};
  TextConsole console;

  explicit PipedConsole(const std::string& typed, bool decodeAsTerminal = false) {
    if (::pipe(input) != 0 || ::pipe(output) != 0) throw std::runtime_error("pipe");
    if (::write(input[1], typed.data(), typed.size()) != ssize_t(typed.size())) throw std::runtime_error("write");
    ::close(input[1]);
    ::fcntl(output[0], F_SETFL, O_NONBLOCK);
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

  std::string Written() {
    std::string text;
    char buffer[4096];
    for (ssize_t n; (n = ::read(output[0], buffer, sizeof buffer)) > 0;) text.append(buffer, std::size_t(n));
    return text;
  }
};

// How a call ended the program; a test failure when it did not.
template <typename Call>
RunTimeError EndingOf(Call&& call) {
  try {
    call();
  } catch (const RunTimeError& ending) {
    return ending;
  }
  ADD_FAILURE() << "the program did not end";
  return {};
}

// The 80 character codes of one row.
inline std::string RowText(const ScreenModel& screen, int row) {
  std::string text;
  for (int column = 1; column <= kScreenColumns; ++column) text += char(CellAt(screen, row, column).code);
  return text;
}

inline std::string TrimRight(std::string text) {
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

// Every cell set to one mark in one attribute, so untouched cells stand out.
inline void FillScreen(ScreenModel& screen, char mark, std::uint8_t attribute) {
  for (Cell& cell : screen.cells) cell = Cell{static_cast<std::uint8_t>(mark), attribute};
}

}  // namespace console_test
