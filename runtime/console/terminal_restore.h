// Giving the terminal back on every way out of the program: what start-up
// changed is recorded once, and one idempotent restore undoes it at the
// normal end, on a run-time error, from the handlers of the signals that end,
// stop or continue the process, from exit() and from std::terminate.
// The record is the program's one piece of global state, because a signal
// handler has to reach it; nothing else may touch it.
#pragma once

#include <termios.h>

#include <string_view>

// What start-up changes on the terminal.
struct TerminalTakeover {
  int inputFd = -1;      // the keyboard's terminal
  int outputFd = -1;     // where the screen is drawn
  bool rawMode = false;  // inputFd is to be switched to raw mode
  termios saved{};       // inputFd's settings as found
  termios raw{};         // the same in raw mode
  // Sent to outputFd when the terminal is given back: every mode switched on
  // at start switched off again, the cursor shown. At most 63 bytes.
  std::string_view restoreText;
};

// Records the takeover, installs the handlers and arms the restore, then
// switches inputFd to raw mode with TCSANOW, so keys typed before the program
// got here stay in the queue. False when the terminal refuses raw mode; the
// restore then leaves its settings alone.
bool TakeOverTerminal(const TerminalTakeover& takeover);

// Idempotent: gives the terminal back if it is still taken (the restore text,
// then the saved settings) and puts back the signal dispositions found at
// start. No signal can come in between the two.
void GiveBackTerminal();

// What a stop and a continue in the foreground ask of the next refresh: the
// whole screen drawn again, and the start modes sent again when the stop gave
// them back. Each request is handed out once.
struct RedrawRequest {
  bool wholeScreen = false;
  bool startModes = false;
};
RedrawRequest TakeRedrawRequest();
