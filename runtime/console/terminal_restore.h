// Giving the terminal back on every way out of the program: what start-up
// changed is recorded once, and one idempotent restore undoes it at the
// normal end, on a run-time error, from the handlers of the signals that end,
// stop or continue the process, from exit() and from std::terminate. After a
// stop the terminal is taken back only in the foreground.
// The record is global state, because a signal handler has to reach it;
// nothing else may touch it. (The only other is the memory held for the
// ending, gEndingReserve in run_time_errors.cpp.)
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

// Before the program touches the terminal: true when it may. It may at once
// unless a stop gave the terminal back or a continue left the process in the
// background. Then, in the foreground, the terminal is taken again (raw mode,
// and a whole redraw with the start modes asked of the next refresh); in the
// background the process group stops itself with stopSignal (SIGTTOU before
// drawing, SIGTTIN before reading keys), as the kernel stops a background job
// that touches its terminal, and looks again once continued. False when no
// stop happens (the signal ignored, an orphaned process group): nothing may
// be drawn or read now, and a later call tries again.
bool ReclaimTerminal(int stopSignal);

// The console's text for a redirected standard output is held between writes;
// a signal that ends the process (and std::terminate) writes what is held to
// fd first, so the transcript keeps every byte up to the end. text stays in
// place until the next HoldStreamTextFor; SetHeldStreamLength says how many of
// its bytes are held now (0 before the console writes them itself).
void HoldStreamTextFor(int fd, const char* text);
void SetHeldStreamLength(std::size_t length);
