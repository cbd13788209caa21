// Drawing the screen model on a real terminal, and giving the terminal back.
// Start-up switches the keyboard to raw mode and remembers what it changed;
// RestoreTerminal undoes exactly that, from any exit path, signals included.
#pragma once

#include <cstdint>
#include <string>

#include "runtime/console/screen_model.h"

struct TerminalBackend {
  int inputFd = -1;    // raw mode is set here when it is a terminal
  int outputFd = -1;   // the screen is drawn here
  bool active = false;
  bool rawMode = false;       // inputFd is a terminal and was switched to raw mode
  bool drawing = false;       // outputFd is a terminal
  bool linuxConsole = false;  // TERM=linux: cursor shapes through CSI ? n c
  bool xtermAltMode = false;  // xterm told to send Alt as an Esc prefix
  // The terminal has no colours (TERM=vt100, xterm-mono): every cell is drawn
  // in the terminal's own colours; blinking stays.
  bool monochrome = false;
  // outputFd is a terminal that cannot show the screen: its type places no
  // cursor with the sequences sent here (TERM=dumb, vt52). Nothing was taken
  // over, not even the keyboard, and nothing is drawn; the program is not to run.
  bool cannotShowScreen = false;
  // The keyboard's terminal refused raw mode: the program cannot read keys as
  // it must (Ctrl+C would interrupt it, typed keys would echo), so it does not start.
  bool setupFailed = false;
  ScreenModel shown;   // what the terminal is known to show
  bool shownValid = false;  // the terminal shows `shown`, or the notice when noticeShown
  // The terminal is too small for the screen and shows the notice to enlarge
  // it instead, in these colours.
  bool noticeShown = false;
  std::uint8_t noticeAttribute = 0;
  int rows = 25;       // the terminal's size, polled
  int columns = 80;
  std::string frame;   // the bytes of one refresh, reused from call to call
};

// Takes over the terminal on outputFd (and raw mode on inputFd when that is a
// terminal too). Installs the restore-on-signal handlers. Sends no query; the
// terminal's type is taken from TERM and the terminal database. On a terminal
// that cannot show the screen it takes nothing over and sets cannotShowScreen.
void StartTerminal(TerminalBackend& terminal, int inputFd, int outputFd);

// Sends what changed since the last call, in one write; nothing at all when
// nothing changed. Redraws everything after a resize, or after the process was
// stopped and continued in the foreground. Continued in the background, the
// process stops itself here instead of drawing (SIGTTOU), and draws everything
// once it is in the foreground again. A failed write is not an error: the next
// call redraws everything.
// The screen needs 80 columns and 25 rows, or 24 while row 25 is blank and
// the cursor is not on it (the function-key line is off), which is the size
// most terminals open with. A smaller terminal shows, instead of a clipped
// screen, a notice to enlarge it, centred, in the colours of the screen's
// top-left cell; once it is large enough the whole screen is back.
void PresentScreen(TerminalBackend& terminal, const ScreenModel& screen);
// The last refresh before the terminal is given back, so that the program
// leaves its screen behind and not the notice: in a terminal too small for it,
// the rows that fit above and down to the cursor's, from column 1 (as a
// terminal that scrolled would show them). Otherwise as PresentScreen.
void PresentLastScreen(TerminalBackend& terminal, const ScreenModel& screen);

// The terminal's bell, at once (not from the background).
void RingBell(TerminalBackend& terminal);

// Before a wait for keys on the terminal: false while the process stays in
// the background. Continued in the background, the process stops itself here
// (SIGTTIN) and takes the terminal back once in the foreground.
bool MayReadKeys(TerminalBackend& terminal);

// Idempotent: termios as found, cursor visible in the terminal's default shape
// at its last position, colours reset, every mode switched on switched off,
// the signal handlers put back as they were.
void RestoreTerminal(TerminalBackend& terminal);
