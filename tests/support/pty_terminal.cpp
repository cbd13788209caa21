// The pty harness: a monitor process as session leader starts the program in
// its own foreground process group and reports its pid and its end through a
// pipe; the program's output goes into libvterm, which the queries read.
#include "tests/support/pty_terminal.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vterm.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <utility>

#include "tests/support/test_helpers.h"

namespace {

// A write to a pty or pipe may take only part of the bytes, so it goes on from where the last one
// stopped. An error other than EINTR ends it without a report to the caller.
void WriteFully(int fd, const char* bytes, std::size_t length) {
  while (length > 0) {
    const ssize_t n = ::write(fd, bytes, length);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    bytes += n;
    length -= static_cast<std::size_t>(n);
  }
}

// False means the other end closed, or an error came, before length bytes had arrived. Start
// relies on this to notice a monitor that died early, the monitor to notice that the test closed
// its request pipe.
bool ReadFully(int fd, void* into, std::size_t length) {
  auto* bytes = static_cast<char*>(into);
  while (length > 0) {
    const ssize_t n = ::read(fd, bytes, length);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes += n;
    length -= static_cast<std::size_t>(n);
  }
  return true;
}

// ---------------------------------------------------------------- emulator callbacks

int OnTermProperty(VTermProp property, VTermValue* value, void* user) {
  // libvterm hands back the address given at registration, so a PtyTerminal must not move while
  // its emulator lives.
  auto& pty = *static_cast<PtyTerminal*>(user);
  switch (property) {
    case VTERM_PROP_CURSORVISIBLE:
      pty.cursorProperties.visible = value->boolean != 0;
      break;
    case VTERM_PROP_CURSORBLINK:
      pty.cursorProperties.blinking = value->boolean != 0;
      break;
    case VTERM_PROP_CURSORSHAPE:
      pty.cursorProperties.shape = value->number == VTERM_PROP_CURSORSHAPE_UNDERLINE ? PtyCursorShape::Underline
                                   : value->number == VTERM_PROP_CURSORSHAPE_BAR_LEFT ? PtyCursorShape::Bar
                                                                                       : PtyCursorShape::Block;
      break;
    default:
      break;
  }
  // Nonzero accepts the change, also for properties not tracked here; on 0 libvterm would take it
  // as refused and not store it.
  return 1;
}

// Answers the emulator gives to queries go back to the program as input.
void OnEmulatorOutput(const char* bytes, std::size_t length, void* user) {
  WriteFully(static_cast<PtyTerminal*>(user)->master, bytes, length);
}

VTermScreenCallbacks ScreenCallbacks() {
  VTermScreenCallbacks callbacks{};
  callbacks.settermprop = OnTermProperty;
  return callbacks;
}
// libvterm keeps the pointer and not a copy, hence the static storage.
const VTermScreenCallbacks kScreenCallbacks = ScreenCallbacks();

// ---------------------------------------------------------------- starting

// The program's side of the fork: the pty as its standard streams, default
// signal handling, the environment asked for; then body.
[[noreturn]] void BecomeProgram(PtyTerminal& pty, int syncRead, const PtyOptions& options,
                                const std::function<int()>& body) {
  ::setpgid(0, 0);
  char go = 0;
  // A program that ran earlier would still be in the background, where reading the terminal or
  // changing its settings stops it with SIGTTIN or SIGTTOU.
  ReadFully(syncRead, &go, 1);  // wait until the monitor made us the foreground group
  ::close(syncRead);
  ::dup2(pty.slave, 0);
  ::dup2(pty.slave, 1);
  ::dup2(pty.slave, 2);
  // If the slave is itself one of 0 to 2, closing it would close a standard stream just set up.
  if (pty.slave > 2) ::close(pty.slave);
  ::close(pty.master);
  ::close(pty.reportFd);
  // Ignored signals and the blocked mask survive an exec, so the test runner's would otherwise
  // carry over. The calls for SIGKILL and SIGSTOP merely fail.
  for (int s = 1; s < NSIG; ++s) std::signal(s, SIG_DFL);
  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
  ::setenv("TERM", "xterm-256color", 1);
  // putenv keeps the pointer it is given, hence the copy that is never freed. These entries come
  // after TERM, so one of them can replace it.
  for (const std::string& entry : options.environment) ::putenv(::strdup(entry.c_str()));
  if (!options.workingDirectory.empty() && ::chdir(options.workingDirectory.c_str()) != 0) ::_exit(126);
  ::_exit(body());
}

// Forks twice: the test's child is the monitor, whose child is the program. The monitor leads the
// new session, which lets the pty become its controlling terminal, and as the program's parent it
// can wait for its stops and its end. True is returned only once the program's pid has arrived;
// after false, the destructor releases what pty already holds.
bool Start(PtyTerminal& pty, const std::function<int()>& body, const PtyOptions& options) {
  winsize size{};
  size.ws_row = static_cast<unsigned short>(options.rows);
  size.ws_col = static_cast<unsigned short>(options.columns);
  if (::openpty(&pty.master, &pty.slave, nullptr, nullptr, &size) != 0) return false;
  ::fcntl(pty.master, F_SETFD, FD_CLOEXEC);
  ::tcgetattr(pty.slave, &pty.settingsAtStart);
  pty.vterm = vterm_new(options.rows, options.columns);
  vterm_set_utf8(pty.vterm, 1);
  vterm_output_set_callback(pty.vterm, OnEmulatorOutput, &pty);
  pty.screen = vterm_obtain_screen(pty.vterm);
  vterm_screen_set_callbacks(pty.screen, &kScreenCallbacks, &pty);
  // The callbacks are registered first because the reset sets the initial cursor properties, which
  // reach cursorProperties through OnTermProperty.
  vterm_screen_reset(pty.screen, 1);

  // report carries the pid and then wait statuses to the test; foreground carries one-byte
  // requests to the monitor, and foregroundDone its answers.
  int report[2];
  int foreground[2];
  int foregroundDone[2];
  if (::pipe(report) != 0 || ::pipe(foreground) != 0 || ::pipe(foregroundDone) != 0) return false;
  std::fflush(nullptr);  // nothing of the test's buffered output may reach the pty
  pty.monitor = ::fork();
  if (pty.monitor < 0) return false;
  // The monitor must close its own copy of foreground's write end, or it would never see end of
  // file when the test closes the other.
  if (pty.monitor == 0) {
    ::close(report[0]);
    ::close(foreground[1]);
    ::close(foregroundDone[0]);
    // After the fork this pty is the monitor's own copy; BecomeProgram closes the report pipe
    // through it.
    pty.reportFd = report[1];
    ::setsid();
    ::ioctl(pty.slave, TIOCSCTTY, 0);
    int sync[2];
    if (::pipe(sync) != 0) ::_exit(125);
    // Parent and child both call setpgid, so the group exists before tcsetpgrp whichever of them
    // runs first.
    const pid_t program = ::fork();
    if (program == 0) {
      ::close(sync[1]);
      ::close(foreground[0]);
      ::close(foregroundDone[1]);
      BecomeProgram(pty, sync[0], options, body);
    }
    ::close(sync[0]);
    ::close(pty.master);
    ::setpgid(program, program);
    // Once the program's group has the foreground, the monitor is in the background, and its later
    // tcsetpgrp calls would stop it with SIGTTOU.
    std::signal(SIGTTOU, SIG_IGN);
    std::signal(SIGHUP, SIG_IGN);  // a hang-up of the pty must not cost the report
    ::tcsetpgrp(pty.slave, program);
    WriteFully(sync[1], "g", 1);
    ::close(sync[1]);
    WriteFully(pty.reportFd, reinterpret_cast<const char*>(&program), sizeof program);
    // Until the program ends, move the foreground when the test asks.
    int status = 0;
    for (;;) {
      // WNOHANG gives 0 while nothing has changed; the loop then sleeps in the poll below, so an
      // end is noticed within about 10 ms. WUNTRACED adds the stops.
      const pid_t ended = ::waitpid(program, &status, WNOHANG | WUNTRACED);
      if (ended == program && WIFSTOPPED(status)) {
        WriteFully(pty.reportFd, reinterpret_cast<const char*>(&status), sizeof status);
        continue;
      }
      if (ended == program || (ended < 0 && errno != EINTR)) break;
      pollfd ask{foreground[0], POLLIN, 0};
      if (::poll(&ask, 1, 10) <= 0) continue;
      char which = 0;
      // End of file means the destructor closed the request pipe. Polling it would now return at
      // once each time, so the monitor just blocks until the program ends.
      if (!ReadFully(foreground[0], &which, 1)) {
        while (::waitpid(program, &status, 0) < 0 && errno == EINTR) {
        }
        break;
      }
      ::tcsetpgrp(pty.slave, which == 'f' ? program : ::getpgrp());
      // Sent after the move, so that PutProgramInForeground returns only when the new foreground
      // group is in force.
      WriteFully(foregroundDone[1], "k", 1);
    }
    // The first status that is not a stop; CheckEnded takes it as the end.
    WriteFully(pty.reportFd, reinterpret_cast<const char*>(&status), sizeof status);
    ::_exit(0);
  }
  ::close(report[1]);
  ::close(foreground[0]);
  ::close(foregroundDone[1]);
  pty.reportFd = report[0];
  pty.foregroundFd = foreground[1];
  pty.foregroundDoneFd = foregroundDone[0];
  ::fcntl(pty.foregroundFd, F_SETFD, FD_CLOEXEC);
  ::fcntl(pty.foregroundDoneFd, F_SETFD, FD_CLOEXEC);
  return ReadFully(pty.reportFd, &pty.program, sizeof pty.program);
}

}  // namespace

// The order matters: the request pipe is closed and the program killed first, since the monitor
// ends only after the program, and the wait for the monitor would otherwise hang.
PtyTerminal::~PtyTerminal() {
  if (foregroundFd >= 0) {
    ::close(foregroundFd);  // the monitor then only waits for the program
    foregroundFd = -1;
  }
  if (monitor > 0) {
    // The pid must be positive, because kill takes 0 and negative numbers as process groups.
    if (!ended && program > 0) {
      ::kill(program, SIGKILL);
      ::kill(program, SIGCONT);
    }
    int status = 0;
    while (::waitpid(monitor, &status, 0) < 0 && errno == EINTR) {
    }
  }
  if (vterm != nullptr) vterm_free(vterm);
  for (int fd : {master, slave, reportFd, foregroundFd, foregroundDoneFd}) {
    if (fd >= 0) ::close(fd);
  }
}

// The body's result becomes the exit status through _exit, which flushes no stdio buffers: a body
// that prints with stdio must flush by itself.
bool StartFunctionInPty(PtyTerminal& pty, const std::function<int()>& body, const PtyOptions& options) {
  return Start(pty, body, options);
}

bool StartCommandInPty(PtyTerminal& pty, const std::vector<std::string>& commandLine, const PtyOptions& options) {
  // Capturing by reference is enough, since the fork copies commandLine before Start returns. It
  // needs at least one element, the command, which is looked up in PATH.
  return Start(
      pty,
      [&commandLine] {
        std::vector<char*> arguments;
        for (const std::string& argument : commandLine) arguments.push_back(const_cast<char*>(argument.c_str()));
        arguments.push_back(nullptr);
        ::execvp(arguments[0], arguments.data());
        // Reached only when execvp fails; 127 is also the shell's status for a command not found.
        return 127;
      },
      options);
}

// ---------------------------------------------------------------- talking to the program

void SendBytes(PtyTerminal& pty, std::string_view bytes) { WriteFully(pty.master, bytes.data(), bytes.size()); }

void WriteAsAnotherProgram(PtyTerminal& pty, std::string_view bytes) {
  WriteFully(pty.slave, bytes.data(), bytes.size());
}

// Takes what is waiting and never waits for more. The emulator's callbacks run inside
// vterm_input_write, so a query from the program is answered only when the test pumps.
void Pump(PtyTerminal& pty) {
  char buffer[4096];
  for (;;) {
    pollfd watch{pty.master, POLLIN, 0};
    if (::poll(&watch, 1, 0) <= 0 || (watch.revents & POLLIN) == 0) return;
    const ssize_t n = ::read(pty.master, buffer, sizeof buffer);
    if (n <= 0) return;
    pty.bytesReceived += static_cast<std::size_t>(n);
    vterm_input_write(pty.vterm, buffer, static_cast<std::size_t>(n));
  }
}

namespace {

// Collects the program's stops and its end from the monitor, without blocking.
void CheckEnded(PtyTerminal& pty) {
  while (!pty.ended) {
    pollfd watch{pty.reportFd, POLLIN, 0};
    if (::poll(&watch, 1, 0) <= 0) return;
    int status = 0;
    if (!ReadFully(pty.reportFd, &status, sizeof status)) return;
    if (WIFSTOPPED(status)) {
      ++pty.stops;
      pty.lastStopSignal = WSTOPSIG(status);
    } else {
      pty.waitStatus = status;
      pty.ended = true;
    }
  }
}

}  // namespace

// The condition is checked before the deadline, so even a timeout of 0 gives it one look at fresh
// state.
bool WaitUntil(PtyTerminal& pty, const std::function<bool()>& condition, int timeoutMilliseconds) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMilliseconds);
  for (;;) {
    Pump(pty);
    CheckEnded(pty);
    if (condition()) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    // Once the program has ended, the report pipe is left out: its hang-up would wake poll at once
    // and make the loop spin.
    pollfd watch[2] = {{pty.master, POLLIN, 0}, {pty.reportFd, POLLIN, 0}};
    ::poll(watch, pty.ended ? 1 : 2, 10);  // wake on output, or look again shortly
  }
}

bool WaitForExit(PtyTerminal& pty, int timeoutMilliseconds) {
  const bool ended = WaitUntil(pty, [&pty] { return pty.ended; }, timeoutMilliseconds);
  // The test keeps the slave open, so the last output stays readable after the program is gone.
  Pump(pty);  // whatever it wrote last is in the pty still
  return ended;
}

// ---------------------------------------------------------------- what the terminal shows

PtyCell CellOf(const PtyTerminal& pty, int row, int column) {
  VTermScreenCell cell{};
  PtyCell result;
  // Rows and columns count from 1 here and from 0 in libvterm. A position off the screen gives a
  // default PtyCell.
  if (vterm_screen_get_cell(pty.screen, VTermPos{row - 1, column - 1}, &cell) == 0) return result;
  // A cell holds a base character and its combining marks, ended by 0 unless the array is full;
  // each is appended as UTF-8.
  for (int i = 0; i < VTERM_MAX_CHARS_PER_CELL && cell.chars[i] != 0; ++i) {
    const uint32_t c = cell.chars[i];
    if (c < 0x80) {
      result.text.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
      // U+00E9, for example, gives C3 A9: E9 >> 6 is 3, and its low six bits are 29.
      result.text.push_back(static_cast<char>(0xC0 | (c >> 6)));
      result.text.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
      result.text.push_back(static_cast<char>(0xE0 | (c >> 12)));
      result.text.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      result.text.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
      result.text.push_back(static_cast<char>(0xF0 | (c >> 18)));
      result.text.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
      result.text.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      result.text.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
  }
  // An empty cell counts as a blank, so that RowText keeps later text in its column.
  if (result.text.empty()) result.text = " ";
  auto index = [](const VTermColor& colour, bool isDefault) {
    // Tested first, because a default colour also carries an ordinary colour value.
    if (isDefault) return -1;
    return VTERM_COLOR_IS_INDEXED(&colour) ? int(colour.indexed.idx) : -2;  // -2: a direct RGB colour
  };
  result.foreground = index(cell.fg, VTERM_COLOR_IS_DEFAULT_FG(&cell.fg));
  result.background = index(cell.bg, VTERM_COLOR_IS_DEFAULT_BG(&cell.bg));
  result.blink = cell.attrs.blink != 0;
  return result;
}

// String offsets match columns only while the cells before them hold one byte each.
std::string RowText(const PtyTerminal& pty, int row) {
  int rows = 0;
  int columns = 0;
  vterm_get_size(pty.vterm, &rows, &columns);
  std::string text;
  for (int column = 1; column <= columns; ++column) text += CellOf(pty, row, column).text;
  return TrimRight(std::move(text));
}

PtyCursor CursorOf(const PtyTerminal& pty) {
  PtyCursor cursor = pty.cursorProperties;
  VTermPos position{};
  vterm_state_get_cursorpos(vterm_obtain_state(pty.vterm), &position);
  cursor.row = position.row + 1;
  cursor.column = position.col + 1;
  return cursor;
}

// ---------------------------------------------------------------- the pty itself

void ResizePty(PtyTerminal& pty, int rows, int columns) {
  Pump(pty);  // what was drawn at the old size lands at the old size
  winsize size{};
  size.ws_row = static_cast<unsigned short>(rows);
  size.ws_col = static_cast<unsigned short>(columns);
  ::ioctl(pty.master, TIOCSWINSZ, &size);
  // Nothing is read between the two resizes, so what the program redraws on SIGWINCH meets an
  // emulator of the new size.
  vterm_set_size(pty.vterm, rows, columns);
}

void SignalProgram(PtyTerminal& pty, int signal) { ::kill(pty.program, signal); }

bool ProgramStopped(const PtyTerminal& pty) {
  std::ifstream stat("/proc/" + std::to_string(pty.program) + "/stat");
  std::string line;
  std::getline(stat, line);
  // "pid (name) S ...": the state follows the last parenthesis.
  const auto close = line.rfind(')');
  // In "42 (a) T" the parenthesis is at 5 and the state at 7. T is a stop by a signal, t one by a
  // tracer; a process that is gone gives an empty line and so false.
  return close != std::string::npos && close + 2 < line.size() && (line[close + 2] == 'T' || line[close + 2] == 't');
}

// Call it only while the program runs, as the monitor answers no requests after that. Without
// foreground, the monitor's own group takes the terminal.
void PutProgramInForeground(PtyTerminal& pty, bool foreground) {
  WriteFully(pty.foregroundFd, foreground ? "f" : "b", 1);
  char done = 0;
  ReadFully(pty.foregroundDoneFd, &done, 1);
}

termios SlaveSettings(const PtyTerminal& pty) {
  termios settings{};
  ::tcgetattr(pty.slave, &settings);
  return settings;
}

bool SameSettings(const termios& a, const termios& b) {
  // Compared by field, since a memcmp of the whole struct would include padding bytes.
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag && a.c_lflag == b.c_lflag &&
         std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0 && cfgetispeed(&a) == cfgetispeed(&b) &&
         cfgetospeed(&a) == cfgetospeed(&b);
}
