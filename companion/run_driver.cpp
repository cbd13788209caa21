// binslide-run's run of binslide: the signals passed on, the child, the
// progress on the terminal, and the run from start to end.
// Divisions: the signals; the child; the progress; the run; the program.
#include "companion/run_driver.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <memory>

#include "companion/shown_text.h"
#include "companion/transcript.h"
#include "runtime/descriptor_writes.h"
#include "runtime/ending_signals.h"
#include "runtime/system_calls.h"
#include "runtime/system_helpers.h"

namespace {

// ---------------------------------------------------------------- the signals

// binslide ignores a closed transcript pipe and would otherwise run on to the
// end of the file, alone, still writing the output (and a retry would then
// have two writers on one file). So every signal whose default is to end the
// process is passed on to it first, but for the ones that report a fault of
// binslide-run's own (IsFaultSignal): a handler that returns would only meet
// the fault again. Those, and SIGKILL, end binslide through the parent-death
// signal set in the child. SIGPIPE is ignored (see the run) and SIGXFSZ too:
// a write past ulimit -f then fails with EFBIG and is told, as binslide
// itself does.
template <typename Each>
void ForEachPassedSignal(Each&& each) {
  ForEachEndingSignal([&](int signal) {
    if (!IsFaultSignal(signal) && signal != SIGPIPE && signal != SIGXFSZ) each(signal);
  });
}

volatile std::sig_atomic_t endingSignal = 0;
volatile std::sig_atomic_t runningChild = 0;  // its process id, 0 while there is none
static_assert(sizeof(std::sig_atomic_t) >= sizeof(pid_t));

// A stopped binslide would keep the signal pending for ever, and binslide-run
// wait for it: the continue lets it meet the signal.
void PassSignalOn(int signal) {
  endingSignal = signal;
  if (runningChild > 0) {
    ::kill(static_cast<pid_t>(runningChild), signal);
    ::kill(static_cast<pid_t>(runningChild), SIGCONT);
  }
}

// The signals caught for the run, with what they did before (kept off the
// stack: NSIG records come to some 10 KiB).
struct CaughtSignals {
  sigset_t set;  // every signal caught
  struct sigaction before[NSIG];
};

// The signals are caught with the set blocked; the caller unblocks them once
// the child's process id is known, so that none comes in between unseen.
void CatchEndingSignals(CaughtSignals& caught, sigset_t& maskBefore) {
  sigemptyset(&caught.set);
  ForEachPassedSignal([&](int signal) {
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
  ForEachPassedSignal([&](int signal) {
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
  ForEachPassedSignal([&](int each) {
    if (sigismember(&caught.set, each) == 1) ::sigaction(each, &caught.before[each], nullptr);
  });
}

// ---------------------------------------------------------------- the child

struct Pipe {
  int readEnd = -1;
  int writeEnd = -1;
};

// Both ends at or above kFirstOwnFd, so that the child's dup2 onto 0, 1, 3
// and 4 cannot overwrite a descriptor it has still to hand on.
bool OpenPipe(Pipe& pipe) {
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) != 0) return false;
  for (int k = 0; k < 2; ++k) {
    if (ends[k] >= kFirstOwnFd) continue;
    const int moved = ::fcntl(ends[k], F_DUPFD_CLOEXEC, kFirstOwnFd);
    // The system says EINVAL for a lowest number past the descriptor limit.
    const int error = moved < 0 && errno == EINVAL ? EMFILE : errno;
    CloseDescriptor(ends[k]);
    errno = error;
    ends[k] = moved;
  }
  pipe.readEnd = ends[0];
  pipe.writeEnd = ends[1];
  if (ends[0] >= 0 && ends[1] >= 0) return true;
  const int error = errno;
  CloseDescriptor(pipe.readEnd);
  CloseDescriptor(pipe.writeEnd);
  errno = error;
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
  ForEachPassedSignal([&](int signal) {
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
  CloseDescriptor(execReport.writeEnd);
  if (pid < 0) {
    CloseDescriptor(execReport.readEnd);
    return -1;
  }
  runningChild = pid;
  int reported = 0;
  const ssize_t n = RetryOnInterrupt([&] { return SystemStreamRead(execReport.readEnd, &reported, sizeof reported); });
  const int readError = errno;
  CloseDescriptor(execReport.readEnd);
  if (n == 0) return pid;  // closed by the exec
  // The exec failed, or its report cannot be read: the child goes either way.
  error = n == static_cast<ssize_t>(sizeof reported) ? reported : n < 0 ? readError : EIO;
  if (n < 0) ::kill(pid, SIGKILL);
  RetryOnInterrupt([&] { return ::waitpid(pid, nullptr, 0); });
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

// Where the progress is shown, and whether a figure stands on its row now;
// read by the stop handler.
volatile std::sig_atomic_t progressFdShown = -1;
volatile std::sig_atomic_t progressOnRow = 0;

void ShowProgress(int fd, int percent) {
  char line[32];
  const int length = std::snprintf(line, sizeof line, "\r%4d%% completed", percent);
  progressOnRow = 1;
  WriteAllBytes(fd, line, static_cast<std::size_t>(length));
}

// Blanks over the whole row, not only over the figure: the terminal echoes
// what is typed meanwhile after it, and Ctrl+C above all, whose "^C" would
// otherwise leave its "C" behind. Blanks, not an erasing sequence, so that
// every terminal, a dumb one too, is served; one short of the width, so that
// none wraps to the next row. Async-signal-safe: the stop handler calls it.
void ClearProgress(int fd) {
  static constexpr std::array<char, 64> kBlanks = [] {
    std::array<char, 64> blanks{};
    blanks.fill(' ');
    return blanks;
  }();
  winsize size {};
  int width = ::ioctl(fd, TIOCGWINSZ, &size) == 0 && size.ws_col > 0 ? size.ws_col : 80;
  width = std::min(width, 1024);
  progressOnRow = 0;
  WriteAllBytes(fd, "\r", 1);
  for (int left = width - 1; left > 0; left -= static_cast<int>(kBlanks.size())) {
    WriteAllBytes(fd, kBlanks.data(), static_cast<std::size_t>(std::min(left, static_cast<int>(kBlanks.size()))));
  }
  WriteAllBytes(fd, "\r", 1);
}

// Ctrl+Z stops the job; the shell then writes its "Stopped" line where the
// cursor stands, so the figure is taken off its row first. The next figure
// after a continue draws it again.
void OnStop(int) {
  const int savedErrno = errno;
  if (progressOnRow != 0 && progressFdShown >= 0 && InForeground(progressFdShown)) ClearProgress(progressFdShown);
  struct sigaction stop {};
  stop.sa_handler = SIG_DFL;
  sigemptyset(&stop.sa_mask);
  struct sigaction handler {};
  ::sigaction(SIGTSTP, &stop, &handler);
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, SIGTSTP);
  ::sigprocmask(SIG_UNBLOCK, &only, nullptr);
  ::raise(SIGTSTP);
  ::sigaction(SIGTSTP, &handler, nullptr);
  errno = savedErrno;
}

// The stop handler for the time the progress is shown, unless SIGTSTP was
// ignored; `before` keeps the disposition to put back.
bool CatchStop(int fd, struct sigaction& before) {
  ::sigaction(SIGTSTP, nullptr, &before);
  if (before.sa_handler == SIG_IGN) return false;
  progressFdShown = fd;
  struct sigaction onStop {};
  onStop.sa_handler = OnStop;
  onStop.sa_flags = SA_RESTART;
  sigemptyset(&onStop.sa_mask);
  ::sigaction(SIGTSTP, &onStop, nullptr);
  return true;
}

// Waits for the transcript while the last answers are held back: false when
// the program has taken every answer given and then written nothing for
// kQuietLimit. binslide prints the block summary and the last question right
// after its header answer, so that long a silence means a program that will
// not ask. A failed poll leaves the read to tell.
constexpr int kQuietLimit = 5000;  // milliseconds

bool AwaitTranscript(int transcriptFd, int answersFd) {
  for (;;) {
    pollfd watch{transcriptFd, POLLIN, 0};
    if (RetryOnInterrupt([&] { return SystemConsolePoll(&watch, 1, kQuietLimit); }) != 0) return true;
    int unread = 0;
    if (::ioctl(answersFd, FIONREAD, &unread) != 0 || unread == 0) return false;
  }
}

// Ends a binslide that is of no use any more (its answers cannot be written,
// its transcript not be read, its output not be emptied), so that it cannot
// go on writing alone.
void StopChild(pid_t pid) {
  ::kill(pid, SIGKILL);
}

}  // namespace

// ---------------------------------------------------------------- the run

int DriveProgram(const std::string& program, const RunRequest& request, RunFiles& files, int progressFd,
                 std::vector<std::string>& messages, ProgressShare share) {
  RunNames names = {ShownFileName(program), files.input.shownName, files.output.shownName};
  if (files.input.spoolFd >= 0) names.inputSpool = ShownFileName(files.spoolDirectory);
  if (files.output.spoolFd >= 0) names.outputSpool = ShownFileName(files.spoolDirectory);
  // Until binslide asks its last question nothing has changed the output: a
  // failure up to there leaves it as it was, or removes it when it is new.
  const auto failEarly = [&](std::vector<std::string> lines) {
    RemoveCreatedOutput(files);
    messages = std::move(lines);
    return 1;
  };
  Pipe answers, transcript;
  if (!OpenPipe(answers) || !OpenPipe(transcript)) {
    const int error = errno;
    CloseDescriptor(answers.readEnd);
    CloseDescriptor(answers.writeEnd);
    return failEarly({names.program + ": cannot make a pipe: " + SystemReason(error)});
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
  CloseDescriptor(answers.readEnd);
  CloseDescriptor(transcript.writeEnd);
  if (pid < 0) {
    EndByCaughtSignal(caught);
    CloseDescriptor(answers.writeEnd);
    CloseDescriptor(transcript.readEnd);
    return failEarly({names.program + ": cannot run: " + SystemReason(spawnError)});
  }
  struct sigaction stopBefore {};
  const bool stopCaught = progressFd >= 0 && CatchStop(progressFd, stopBefore);

  // The script is far smaller than a pipe holds, so each part is written
  // whole without waiting on the child. A child that ends before it has read
  // its answers fails the write with EPIPE (SIGPIPE is ignored), and the
  // transcript tells what happened. The answers from the last question on go
  // once binslide has asked it and the output has been emptied: before that
  // binslide writes nothing, so a program that fails to start, or is not
  // binslide, leaves the output as it was.
  const AnswerScript script = AnswerScriptFor(request);
  std::string ioFailure, emptyFailure;
  // A closed pipe is binslide's end, which its transcript tells; any other
  // refusal leaves it waiting for answers that cannot come.
  const auto giveAnswers = [&](const std::string& part) {
    errno = 0;
    if (WriteAllBytes(answers.writeEnd, part.data(), part.size()) || errno == EPIPE) return true;
    ioFailure = names.program + ": cannot write its answers: " + SystemReason(errno != 0 ? errno : EIO);
    return false;
  };
  giveAnswers(script.untilLastQuestion);

  TranscriptReader reader;
  bool progressShown = false;
  bool outputReached = false;
  char buffer[4096];
  while (ioFailure.empty()) {
    if (!outputReached && answers.writeEnd >= 0 && !AwaitTranscript(transcript.readEnd, answers.writeEnd)) {
      // Every answer taken and no question for a long while: a program that
      // is not binslide, waiting for the end of its input. It gets the end,
      // and never the last answers.
      CloseDescriptor(answers.writeEnd);
    }
    const ssize_t n = RetryOnInterrupt([&] { return SystemStreamRead(transcript.readEnd, buffer, sizeof buffer); });
    if (n < 0) ioFailure = names.program + ": cannot read its transcript: " + SystemReason(errno);
    if (n <= 0) break;
    const bool newFigure = FeedTranscript(reader, std::string_view(buffer, static_cast<std::size_t>(n)));
    if (!outputReached && TranscriptAsksLastQuestion(reader)) {
      outputReached = true;
      emptyFailure = EmptyOutputForTheRun(files);
      if (!emptyFailure.empty()) break;
      if (!giveAnswers(script.fromLastQuestion)) break;
      CloseDescriptor(answers.writeEnd);
    }
    if (newFigure && progressFd >= 0 && InForeground(progressFd)) {
      ShowProgress(progressFd, (share.index * 100 + reader.percent) / share.count);
      progressShown = true;
    }
  }
  // binslide goes on to the end of the file with its transcript unread; a
  // binslide that has failed the run is ended before it can write.
  if (!ioFailure.empty() || !emptyFailure.empty()) StopChild(pid);
  CloseDescriptor(answers.writeEnd);
  CloseDescriptor(transcript.readEnd);
  if (progressShown && InForeground(progressFd)) ClearProgress(progressFd);
  if (stopCaught) ::sigaction(SIGTSTP, &stopBefore, nullptr);

  // Waited for first without reaping it: until runningChild is cleared, a
  // signal may still be passed on, and its process id must not be free yet.
  siginfo_t ended {};
  RetryOnInterrupt([&] { return ::waitid(P_PID, static_cast<id_t>(pid), &ended, WEXITED | WNOWAIT); });
  runningChild = 0;
  int status = 0;
  RetryOnInterrupt([&] { return ::waitpid(pid, &status, 0); });
  EndByCaughtSignal(caught);
  if (!emptyFailure.empty()) return failEarly({emptyFailure});
  if (!ioFailure.empty()) {
    messages = {ioFailure};
    if (!outputReached) RemoveCreatedOutput(files);
    return 1;
  }
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0 && TranscriptShowsCompleteRun(reader)) return 0;
  if (!outputReached) return failEarly(FailureMessages(reader, status, names));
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
