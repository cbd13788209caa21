// A program under test inside a pseudo-terminal, its screen read through
// libvterm: start a function or a command line in a pty of a chosen size, type
// bytes at it, and ask what a person would see (text, colours, blink, cursor),
// how it ended, and the terminal settings it left behind.
//
// The program runs in its own process group in the foreground of the pty, with
// a small monitor process as the session leader (as a shell would be), so that
// job-control stops (SIGTSTP) really stop it. The test keeps the slave side
// open, so the settings can be read after the program has ended.
// Nothing here sleeps for a fixed time: every wait polls a condition against
// a deadline while pumping the program's output into the emulator.
#pragma once

#include <sys/types.h>
#include <termios.h>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

struct VTerm;
struct VTermScreen;

struct PtyOptions {
  int rows = 25;
  int columns = 80;
  // "NAME=value" entries over the inherited environment. TERM is
  // xterm-256color unless given here.
  std::vector<std::string> environment;
  std::string workingDirectory;  // empty: stay where the test runs
};

enum class PtyCursorShape { Block, Underline, Bar };

struct PtyCursor {
  int row = 0;     // 1-based
  int column = 0;  // 1-based
  bool visible = true;
  PtyCursorShape shape = PtyCursorShape::Block;
  bool blinking = true;
};

struct PtyCell {
  std::string text;     // the cell's character in UTF-8; " " for an empty cell
  int foreground = -1;  // palette index 0..15 in ANSI numbering; -1 the terminal's default
  int background = -1;
  bool blink = false;
};

struct PtyTerminal {
  int master = -1;
  int slave = -1;
  pid_t monitor = -1;  // session leader; reports the program's pid and its end
  pid_t program = -1;
  int reportFd = -1;
  int foregroundFd = -1;  // asks the monitor to move the terminal's foreground
  int foregroundDoneFd = -1;
  bool ended = false;
  int waitStatus = 0;  // as from waitpid: use WIFEXITED, WEXITSTATUS, WIFSIGNALED, WTERMSIG
  int stops = 0;           // job-control stops seen so far (collected by WaitUntil)
  int lastStopSignal = 0;  // the signal of the last of them
  std::size_t bytesReceived = 0;  // everything the program wrote to the terminal so far
  termios settingsAtStart{};      // the slave's settings before the program ran
  VTerm* vterm = nullptr;
  VTermScreen* screen = nullptr;
  PtyCursor cursorProperties;     // visibility, shape and blink as last set by the program

  PtyTerminal() = default;
  PtyTerminal(const PtyTerminal&) = delete;
  PtyTerminal& operator=(const PtyTerminal&) = delete;
  ~PtyTerminal();  // kills a program still running, closes everything
};

// Runs body() as the program (standard input, output and error on the pty);
// its return value is the exit status. False when the pty could not be set up.
bool StartFunctionInPty(PtyTerminal& pty, const std::function<int()>& body, const PtyOptions& options = {});
// Runs a command line (argv[0] looked up in PATH).
bool StartCommandInPty(PtyTerminal& pty, const std::vector<std::string>& commandLine,
                       const PtyOptions& options = {});

// Bytes as typed on the keyboard.
void SendBytes(PtyTerminal& pty, std::string_view bytes);
// Bytes written to the terminal by someone else (a shell while the program is stopped).
void WriteAsAnotherProgram(PtyTerminal& pty, std::string_view bytes);

// Feeds everything the program has written so far into the emulator.
void Pump(PtyTerminal& pty);
// Pumps until condition() holds or timeoutMilliseconds pass; returns whether it held.
bool WaitUntil(PtyTerminal& pty, const std::function<bool()>& condition, int timeoutMilliseconds = 5000);
// Pumps until the program has ended (waitStatus is then set).
bool WaitForExit(PtyTerminal& pty, int timeoutMilliseconds = 10000);

// The text of a row (1-based), trailing blanks removed.
std::string RowText(const PtyTerminal& pty, int row);
PtyCell CellOf(const PtyTerminal& pty, int row, int column);
PtyCursor CursorOf(const PtyTerminal& pty);

// A new size for the pty (the program gets SIGWINCH) and the emulator.
void ResizePty(PtyTerminal& pty, int rows, int columns);
void SignalProgram(PtyTerminal& pty, int signal);
// Whether the program is stopped by job control right now.
bool ProgramStopped(const PtyTerminal& pty);
// Hands the terminal's foreground to the program or to the monitor, as a
// shell does on fg or when a job stops or goes on with bg (no signal is sent:
// a shell's fg continues a stopped job with SIGCONT, a running one with
// nothing). Returns once it is done.
void PutProgramInForeground(PtyTerminal& pty, bool foreground);

// The slave's settings now, and whether two settings are the same in every
// flag, control character and speed.
termios SlaveSettings(const PtyTerminal& pty);
bool SameSettings(const termios& a, const termios& b);
