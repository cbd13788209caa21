// binslide-run's run of binslide: the signals passed on, the child, the
// progress on the terminal, and the run from start to end.
// Divisions: the signals; the child; the progress; the run; the program.
#include "companion/run_driver.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <memory>

#include "companion/shown_text.h"
#include "companion/transcript.h"
#include "runtime/descriptor_writes.h"

namespace {

// ---------------------------------------------------------------- the signals

// binslide ignores a closed transcript pipe and would otherwise run on to the
// end of the file, alone, still writing the output (and a retry would then
// have two writers on one file). So every signal whose default is to end the
// process is passed on to it first, but for the ones that report a fault of
// binslide-run's own (SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGABRT,
// SIGSYS): a handler that returns would only meet the fault again. Those, and
// SIGKILL, end binslide through the parent-death signal set in the child.
// SIGPIPE is ignored (see the run) and SIGXFSZ too: a write past ulimit -f
// then fails with EFBIG and is told, as binslide itself does.
constexpr int kFixedEndingSignals[] = {SIGHUP,    SIGINT,  SIGQUIT, SIGTERM, SIGUSR1, SIGUSR2,  SIGALRM,
                                       SIGVTALRM, SIGPROF, SIGXCPU, SIGIO,   SIGPWR,
#ifdef SIGSTKFLT
                                       SIGSTKFLT,
#endif
};

volatile std::sig_atomic_t endingSignal = 0;
volatile std::sig_atomic_t runningChild = 0;  // its process id, 0 while there is none
static_assert(sizeof(std::sig_atomic_t) >= sizeof(pid_t));

void PassSignalOn(int signal) {
  endingSignal = signal;
  if (runningChild > 0) ::kill(static_cast<pid_t>(runningChild), signal);
}

// The signals caught for the run, with what they did before (kept off the
// stack: NSIG records come to some 10 KiB).
struct CaughtSignals {
  sigset_t set;  // every signal caught
  struct sigaction before[NSIG];
};

template <typename Each>
void ForEachEndingSignal(Each&& each) {
  for (const int signal : kFixedEndingSignals) each(signal);
  for (int signal = SIGRTMIN; signal <= SIGRTMAX; ++signal) each(signal);
}

// The signals are caught with the set blocked; the caller unblocks them once
// the child's process id is known, so that none comes in between unseen.
void CatchEndingSignals(CaughtSignals& caught, sigset_t& maskBefore) {
  sigemptyset(&caught.set);
  ForEachEndingSignal([&](int signal) {
    ::sigaction(signal, nullptr, &caught.before[signal]);
    // Ignored by whoever started us (a shell's background job ignores
    // SIGINT): it stays ignored, for binslide too.
    if (caught.before[signal].sa_handler == SIG_IGN) return;
    sigaddset(&caught.set, signal);
  });
  ::sigprocmask(SIG_BLOCK, &caught.set, &maskBefore);
  struct sigaction passOn {};
  passOn.sa_handler = PassSignalOn;
  sigemptyset(&passOn.sa_mask);
  ForEachEndingSignal([&](int signal) {
    if (sigismember(&caught.set, signal) == 1) ::sigaction(signal, &passOn, nullptr);
  });
}

// Once binslide has ended and has been reaped: a signal that came meanwhile
// ends us the way it would have without the handler, so the caller's status
// says so; else the signals do what they did before.
void EndByCaughtSignal(const CaughtSignals& caught) {
  const int signal = endingSignal;
  if (signal != 0) {
    std::signal(signal, SIG_DFL);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, signal);
    ::sigprocmask(SIG_UNBLOCK, &only, nullptr);
    std::raise(signal);
  }
  ForEachEndingSignal([&](int each) {
    if (sigismember(&caught.set, each) == 1) ::sigaction(each, &caught.before[each], nullptr);
  });
}

// ---------------------------------------------------------------- the child

struct Pipe {
  int readEnd = -1;
  int writeEnd = -1;
};

void CloseEnd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

// Both ends at or above kFirstOwnFd, so that the child's dup2 onto 0, 1, 3
// and 4 cannot overwrite a descriptor it has still to hand on.
bool OpenPipe(Pipe& pipe) {
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) != 0) return false;
  for (int k = 0; k < 2; ++k) {
    if (ends[k] >= kFirstOwnFd) continue;
    const int moved = ::fcntl(ends[k], F_DUPFD_CLOEXEC, kFirstOwnFd);
    ::close(ends[k]);
    ends[k] = moved;
  }
  pipe.readEnd = ends[0];
  pipe.writeEnd = ends[1];
  if (ends[0] >= 0 && ends[1] >= 0) return true;
  CloseEnd(pipe.readEnd);
  CloseEnd(pipe.writeEnd);
  return false;
}

struct ChildDescriptors {
  int answers;     // becomes its standard input
  int transcript;  // its standard output; its standard error stays ours
  int input;       // kProgramInputFd
  int output;      // kProgramOutputFd
};

// In the child, between fork and exec: only calls that are safe there.
[[noreturn]] void BecomeProgram(const std::string& program, const ChildDescriptors& fds, pid_t parent,
                                const CaughtSignals& caught, const sigset_t& maskBefore, int execReport) {
  // Ended with the parent, however the parent ends. The parent may have died
  // before this took hold; then the child has been handed to another parent
  // already, and goes too.
  ::prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (::getppid() != parent) ::_exit(127);
  ForEachEndingSignal([&](int signal) {
    if (sigismember(&caught.set, signal) == 1) std::signal(signal, SIG_DFL);
  });
  std::signal(SIGPIPE, SIG_DFL);
  if (::dup2(fds.answers, STDIN_FILENO) < 0 || ::dup2(fds.transcript, STDOUT_FILENO) < 0 ||
      ::dup2(fds.input, kProgramInputFd) < 0 || ::dup2(fds.output, kProgramOutputFd) < 0) {
    const int error = errno;
    (void)!::write(execReport, &error, sizeof error);
    ::_exit(127);
  }
  // A signal that came since the fork now ends the child as it would have.
  ::sigprocmask(SIG_SETMASK, &maskBefore, nullptr);
  std::string name = program;
  char* argv[] = {name.data(), nullptr};
  if (program.find('/') == std::string::npos) {
    ::execvp(program.c_str(), argv);
  } else {
    ::execv(program.c_str(), argv);
  }
  const int error = errno;
  (void)!::write(execReport, &error, sizeof error);
  ::_exit(127);
}

// Starts the program; its process id, or -1 with the reason in `error`. The
// child reports a failed exec through a pipe that the exec itself closes.
pid_t StartChild(const std::string& program, const ChildDescriptors& fds, const CaughtSignals& caught,
                 const sigset_t& maskBefore, int& error) {
  Pipe execReport;
  if (!OpenPipe(execReport)) {
    error = errno;
    return -1;
  }
  const pid_t parent = ::getpid();
  const pid_t pid = ::fork();
  if (pid == 0) BecomeProgram(program, fds, parent, caught, maskBefore, execReport.writeEnd);
  error = errno;
  CloseEnd(execReport.writeEnd);
  if (pid < 0) {
    CloseEnd(execReport.readEnd);
    return -1;
  }
  runningChild = pid;
  int reported = 0;
  ssize_t n;
  while ((n = ::read(execReport.readEnd, &reported, sizeof reported)) < 0 && errno == EINTR) {
  }
  CloseEnd(execReport.readEnd);
  if (n != static_cast<ssize_t>(sizeof reported)) return pid;
  error = reported;
  while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
  }
  runningChild = 0;
  return -1;
}

// ---------------------------------------------------------------- the progress

// A job in the background (bg, or started with &) leaves the terminal to the
// one in the foreground: the percentage would land in the middle of a prompt
// or of what is being typed there. A terminal that is not ours to control
// (setsid, another terminal named by 2>) has no foreground to respect.
bool InForeground(int fd) {
  const pid_t foreground = ::tcgetpgrp(fd);
  return foreground < 0 || foreground == ::getpgrp();
}

void ShowProgress(int fd, int percent) {
  char line[32];
  const int length = std::snprintf(line, sizeof line, "\r%4d%% completed", percent);
  WriteAllBytes(fd, line, static_cast<std::size_t>(length));
}

// Blanks over the whole row, not only over the figure: the terminal echoes
// what is typed meanwhile after it, and Ctrl+C above all, whose "^C" would
// otherwise leave its "C" behind. Blanks, not an erasing sequence, so that
// every terminal, a dumb one too, is served; one short of the width, so that
// none wraps to the next row.
void ClearProgress(int fd) {
  winsize size {};
  int width = ::ioctl(fd, TIOCGWINSZ, &size) == 0 && size.ws_col > 0 ? size.ws_col : 80;
  width = std::min(width, 1024);
  std::string blank(static_cast<std::size_t>(width) + 1, ' ');  // a CR, width - 1 blanks, a CR
  blank.front() = '\r';
  blank.back() = '\r';
  WriteAllBytes(fd, blank.data(), blank.size());
}

}  // namespace

// ---------------------------------------------------------------- the run

int DriveProgram(const std::string& program, const RunRequest& request, const RunFiles& files, int progressFd,
                 std::vector<std::string>& messages, ProgressShare share) {
  const RunNames names = {ShownFileName(program), files.input.shownName, files.output.shownName};
  Pipe answers, transcript;
  if (!OpenPipe(answers) || !OpenPipe(transcript)) {
    messages = {std::string("cannot make a pipe: ") + std::strerror(errno)};
    return 1;
  }
  const auto caughtRecord = std::make_unique<CaughtSignals>();
  CaughtSignals& caught = *caughtRecord;
  sigset_t maskBefore;
  CatchEndingSignals(caught, maskBefore);
  int spawnError = 0;
  const pid_t pid = StartChild(program,
                               {answers.readEnd, transcript.writeEnd, HandedFd(files.input), HandedFd(files.output)},
                               caught, maskBefore, spawnError);
  // Signals that came while binslide was being started are passed on now.
  ::sigprocmask(SIG_SETMASK, &maskBefore, nullptr);
  CloseEnd(answers.readEnd);
  CloseEnd(transcript.writeEnd);
  if (pid < 0) {
    EndByCaughtSignal(caught);
    CloseEnd(answers.writeEnd);
    CloseEnd(transcript.readEnd);
    messages = {names.program + ": cannot run: " + std::strerror(spawnError)};
    return 1;
  }

  // The script is far smaller than a pipe holds, so it is written whole
  // before the transcript is read, without waiting on the child. A child that
  // ends before it has read its answers fails the write with EPIPE (SIGPIPE
  // is ignored), and the transcript tells what happened.
  const std::string script = AnswerScript(request);
  WriteAllBytes(answers.writeEnd, script.data(), script.size());
  CloseEnd(answers.writeEnd);

  TranscriptReader reader;
  bool progressShown = false;
  char buffer[4096];
  for (;;) {
    const ssize_t n = ::read(transcript.readEnd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    if (FeedTranscript(reader, std::string_view(buffer, static_cast<std::size_t>(n))) && progressFd >= 0 &&
        InForeground(progressFd)) {
      ShowProgress(progressFd, (share.index * 100 + reader.percent) / share.count);
      progressShown = true;
    }
  }
  CloseEnd(transcript.readEnd);
  if (progressShown && InForeground(progressFd)) ClearProgress(progressFd);

  // Waited for first without reaping it: until runningChild is cleared, a
  // signal may still be passed on, and its process id must not be free yet.
  siginfo_t ended {};
  while (::waitid(P_PID, static_cast<id_t>(pid), &ended, WEXITED | WNOWAIT) < 0 && errno == EINTR) {
  }
  runningChild = 0;
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  EndByCaughtSignal(caught);
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0 && TranscriptShowsCompleteRun(reader)) return 0;
  messages = FailureMessages(reader, status, names);
  return 1;
}

// ---------------------------------------------------------------- the program

std::string ProgramToRun(const char* overrideValue) {
  if (overrideValue != nullptr && *overrideValue != '\0') return overrideValue;
  // Beside this command: the build tree holds both, and so does an install.
  char self[4096];
  const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
  if (n > 0) {
    std::string path(self, static_cast<std::size_t>(n));
    const std::size_t slash = path.rfind('/');
    if (slash != std::string::npos) {
      path = path.substr(0, slash + 1) + "binslide";
      if (::access(path.c_str(), X_OK) == 0) return path;
    }
  }
  return "binslide";
}
