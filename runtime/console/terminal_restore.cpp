// Giving the terminal back: the restore record, the handlers of the signals
// that end, stop and continue the process, and the hooks for exit() and
// std::terminate. Every handler does only async-signal-safe work (tcsetattr,
// write of the text prepared at start or held by the console, sigaction),
// then re-raises; nothing is drawn in a handler.
// Divisions: the restore record and the signal handlers; taking over and
// giving back; the terminal after a stop; the held text of a redirected output.
#include "runtime/console/terminal_restore.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <exception>

#include "runtime/descriptor_writes.h"
#include "runtime/ending_signals.h"
#include "runtime/system_helpers.h"

namespace {

// ---------------------------------------------------------------- the restore record and the signal handlers

// Every signal whose default ends the process (runtime/ending_signals.h):
// the terminal is given back, then the signal is raised again with the
// disposition found at start, so the exit status still shows it. Of these,
// the faults the processor raises come again by themselves on return.
constexpr std::array<int, 4> kFaultSignals = {SIGSEGV, SIGBUS, SIGFPE, SIGILL};

// Everything a signal handler needs to give the terminal back, prepared at
// start so the handlers only call tcsetattr and write.
struct RestoreRecord {
  std::atomic<int> armed{0};             // the terminal is ours and must be given back
  std::atomic<int> redrawNeeded{0};      // continued in the foreground: redraw everything
  std::atomic<int> modesGivenBack{0};    // a stop gave the terminal back: start modes again
  std::atomic<int> away{0};              // a TerminalAway: not ours until taken again
  std::atomic<unsigned> continues{0};    // SIGCONTs seen, so a stop of our own can be told from none
  // The console's text for a redirected output, not written yet.
  int heldFd = -1;
  const char* heldText = nullptr;
  std::atomic<std::size_t> heldLength{0};
  int inputFd = -1;
  int outputFd = -1;
  bool rawMode = false;
  termios saved{};
  termios raw{};
  char restoreText[64] = {};
  std::size_t restoreLength = 0;
  // Indexed by signal number (kept here, off the stack: some 10 KiB).
  std::array<struct sigaction, NSIG> previousEnding{};
  std::array<bool, NSIG> endingInstalled{};
  struct sigaction previousStop{};
  struct sigaction previousContinue{};
  struct sigaction stopAction{};
  bool stopInstalled = false;
  bool handlersInstalled = false;
  bool processHooksInstalled = false;
  std::terminate_handler previousTerminate = nullptr;
};
RestoreRecord gRestore;

// Where the terminal stands after a stop or a continue.
enum TerminalAway : int {
  kTerminalOurs = 0,
  kGivenBackAtStop = 1,      // the stop handler gave it back; the shell has it
  kContinuedInBackground = 2,  // continued behind another job, settings untouched
};

static_assert(std::atomic<int>::is_always_lock_free, "flags set in signal handlers must be lock-free");

// Async-signal-safe: a write of the prebuilt text and tcsetattr, with SIGTTOU
// ignored so that a process in the background can still do it.
void GiveTerminalBack() {
  const int savedErrno = errno;
  if (gRestore.restoreLength > 0) WriteAllBytes(gRestore.outputFd, gRestore.restoreText, gRestore.restoreLength);
  if (gRestore.rawMode) {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    struct sigaction before {};
    ::sigaction(SIGTTOU, &ignore, &before);
    // TCSAFLUSH: keys typed for this program (a second press of the last
    // key, half an escape sequence) must not spill into the shell as input.
    RetryOnInterrupt([] { return ::tcsetattr(gRestore.inputFd, TCSAFLUSH, &gRestore.saved); });
    ::sigaction(SIGTTOU, &before, nullptr);
  }
  errno = savedErrno;
}

// Async-signal-safe: the text held for a redirected output, which is not the
// terminal, so it is written from the background too.
void WriteHeldStreamText() {
  const std::size_t length = gRestore.heldLength.exchange(0);
  if (length > 0 && gRestore.heldText != nullptr) WriteAllBytes(gRestore.heldFd, gRestore.heldText, length);
}

// Async-signal-safe: giving back at the end, unless a stop gave the terminal
// back already and the shell has it now.
void GiveTerminalBackAtEnd() {
  if (gRestore.armed.exchange(0) != 0 && gRestore.away != kGivenBackAtStop) GiveTerminalBack();
}

bool InForeground() {
  const int fd = gRestore.rawMode ? gRestore.inputFd : gRestore.outputFd;
  return ::tcgetpgrp(fd) == ::getpgrp();
}

// Async-signal-safe: raw mode again, if the process is in the foreground of
// its terminal, and a whole redraw asked of the next refresh. In the
// background nothing is touched (tcsetattr would stop the process, and the
// terminal belongs to another job): the terminal stays away, and the program
// takes it back when it next needs it (ReclaimTerminal).
void TakeTerminalAgain() {
  if (!InForeground()) {
    if (gRestore.away == kTerminalOurs) gRestore.away = kContinuedInBackground;
    return;
  }
  if (gRestore.rawMode) {
    RetryOnInterrupt([] { return ::tcsetattr(gRestore.inputFd, TCSANOW, &gRestore.raw); });
  }
  gRestore.away = kTerminalOurs;
  gRestore.redrawNeeded = 1;
}

void OnEndingSignal(int signal, siginfo_t* info, void*) {
  WriteHeldStreamText();
  GiveTerminalBackAtEnd();
  ::sigaction(signal, &gRestore.previousEnding[static_cast<std::size_t>(signal)], nullptr);
  // A fault the processor raised happens again on return, now with the old
  // disposition; a signal sent by a process has to be raised again.
  bool fault = false;
  for (int s : kFaultSignals) fault = fault || s == signal;
  if (!fault || info == nullptr || info->si_code <= 0) ::raise(signal);
}

void OnStop(int) {
  const int savedErrno = errno;
  // Away already, the terminal is not the program's to give back.
  if (gRestore.armed != 0 && gRestore.away == kTerminalOurs) {
    GiveTerminalBack();
    gRestore.modesGivenBack = 1;
    gRestore.away = kGivenBackAtStop;
  }
  struct sigaction stop {};
  stop.sa_handler = SIG_DFL;
  sigemptyset(&stop.sa_mask);
  ::sigaction(SIGTSTP, &stop, nullptr);
  sigset_t only{};
  sigemptyset(&only);
  sigaddset(&only, SIGTSTP);
  ::sigprocmask(SIG_UNBLOCK, &only, nullptr);
  ::raise(SIGTSTP);
  // Here after SIGCONT, or at once when the kernel refused the stop (an
  // orphaned process group): either way the program goes on.
  ::sigaction(SIGTSTP, &gRestore.stopAction, nullptr);
  if (gRestore.armed != 0) TakeTerminalAgain();
  errno = savedErrno;
}

void OnContinue(int) {
  const int savedErrno = errno;
  ++gRestore.continues;
  if (gRestore.armed != 0) TakeTerminalAgain();
  errno = savedErrno;
}

void OnTerminate() {
  WriteHeldStreamText();
  GiveTerminalBackAtEnd();
  if (gRestore.previousTerminate != nullptr) gRestore.previousTerminate();
  std::abort();
}

void OnExit() { GiveTerminalBackAtEnd(); }

// Signals whose disposition was "ignore" at start stay ignored, as a
// process started with nohup or in the background expects.
bool WasIgnored(int signal, struct sigaction& previous) {
  ::sigaction(signal, nullptr, &previous);
  return (previous.sa_flags & SA_SIGINFO) == 0 && previous.sa_handler == SIG_IGN;
}

void InstallHandlers() {
  if (gRestore.handlersInstalled) return;
  ForEachEndingSignal([](int signal) {
    const auto i = static_cast<std::size_t>(signal);
    gRestore.endingInstalled[i] = false;
    if (WasIgnored(signal, gRestore.previousEnding[i])) return;
    struct sigaction action {};
    action.sa_sigaction = OnEndingSignal;
    action.sa_flags = SA_SIGINFO;
    sigemptyset(&action.sa_mask);
    ::sigaction(signal, &action, nullptr);
    gRestore.endingInstalled[i] = true;
  });
  gRestore.stopAction = {};
  gRestore.stopAction.sa_handler = OnStop;
  gRestore.stopAction.sa_flags = SA_RESTART;
  sigemptyset(&gRestore.stopAction.sa_mask);
  gRestore.stopInstalled = !WasIgnored(SIGTSTP, gRestore.previousStop);
  if (gRestore.stopInstalled) ::sigaction(SIGTSTP, &gRestore.stopAction, nullptr);
  struct sigaction resume {};
  resume.sa_handler = OnContinue;
  resume.sa_flags = SA_RESTART;
  sigemptyset(&resume.sa_mask);
  ::sigaction(SIGCONT, &resume, &gRestore.previousContinue);
  if (!gRestore.processHooksInstalled) {
    // Once per process: these cannot be taken back, and are harmless while
    // nothing is armed.
    gRestore.processHooksInstalled = true;
    gRestore.previousTerminate = std::set_terminate(OnTerminate);
    std::atexit(OnExit);
  }
  gRestore.handlersInstalled = true;
}

void UninstallHandlers() {
  if (!gRestore.handlersInstalled) return;
  ForEachEndingSignal([](int signal) {
    const auto i = static_cast<std::size_t>(signal);
    if (gRestore.endingInstalled[i]) ::sigaction(signal, &gRestore.previousEnding[i], nullptr);
  });
  if (gRestore.stopInstalled) ::sigaction(SIGTSTP, &gRestore.previousStop, nullptr);
  ::sigaction(SIGCONT, &gRestore.previousContinue, nullptr);
  gRestore.handlersInstalled = false;
}

void BlockHandledSignals(bool block) {
  sigset_t set{};
  sigemptyset(&set);
  ForEachEndingSignal([&](int signal) { sigaddset(&set, signal); });
  sigaddset(&set, SIGTSTP);
  sigaddset(&set, SIGCONT);
  ::sigprocmask(block ? SIG_BLOCK : SIG_UNBLOCK, &set, nullptr);
}


}  // namespace

// ---------------------------------------------------------------- taking over and giving back

bool TakeOverTerminal(const TerminalTakeover& takeover) {
  gRestore.inputFd = takeover.inputFd;
  gRestore.outputFd = takeover.outputFd;
  gRestore.rawMode = takeover.rawMode;
  gRestore.saved = takeover.saved;
  gRestore.raw = takeover.raw;
  gRestore.redrawNeeded = 0;
  gRestore.modesGivenBack = 0;
  gRestore.away = kTerminalOurs;
  const std::size_t length = std::min(takeover.restoreText.size(), sizeof gRestore.restoreText - 1);
  std::memcpy(gRestore.restoreText, takeover.restoreText.data(), length);
  gRestore.restoreLength = length;
  InstallHandlers();
  gRestore.armed = 1;

  if (!gRestore.rawMode) return true;
  if (RetryOnInterrupt([] { return ::tcsetattr(gRestore.inputFd, TCSANOW, &gRestore.raw); }) == 0) return true;
  gRestore.rawMode = false;
  return false;
}

void GiveBackTerminal() {
  // No signal may come between giving back and putting the handlers back:
  // one arriving now waits, and then meets the dispositions found at start.
  BlockHandledSignals(true);
  GiveTerminalBackAtEnd();
  UninstallHandlers();
  BlockHandledSignals(false);
}

RedrawRequest TakeRedrawRequest() {
  RedrawRequest request;
  if (gRestore.redrawNeeded.exchange(0) != 0) {
    request.wholeScreen = true;
    request.startModes = gRestore.modesGivenBack.exchange(0) != 0;
  }
  return request;
}

// ---------------------------------------------------------------- the terminal after a stop

bool ReclaimTerminal(int stopSignal) {
  if (gRestore.away == kTerminalOurs || gRestore.armed == 0) return true;
  for (;;) {
    // No stop or continue may come between the look at the foreground and
    // taking the terminal.
    BlockHandledSignals(true);
    if (gRestore.away != kTerminalOurs) TakeTerminalAgain();
    const bool ours = gRestore.away == kTerminalOurs;
    const unsigned continuesBefore = gRestore.continues;
    BlockHandledSignals(false);
    if (ours) return true;
    // In the background: stop the way the kernel stops a background job that
    // touches its terminal, the whole process group. The shell's fg continues
    // it, and the continue handler takes the terminal back.
    ::kill(0, stopSignal);
    // Not stopped at all (the signal is ignored, or the group is orphaned and
    // the kernel discards it): stay off the terminal for now.
    if (gRestore.continues == continuesBefore) return false;
  }
}

// ---------------------------------------------------------------- the held text of a redirected output

void HoldStreamTextFor(int fd, const char* text) {
  gRestore.heldLength = 0;
  gRestore.heldFd = fd;
  gRestore.heldText = text;
}

void SetHeldStreamLength(std::size_t length) { gRestore.heldLength = length; }
