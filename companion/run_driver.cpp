// binslide-run's run of binslide: the answer script, the transcript reader,
// the files checked and prepared beforehand, and the child process.
// Divisions: the answers; the transcript; the files; the child; the program.
#include "companion/run_driver.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>

#include "runtime/descriptor_writes.h"

extern char** environ;

namespace {

// The transcript's lines that frame the block loop. The loop's start follows
// an empty line, which no wrapped file name can give, so a name cannot fake it.
constexpr std::string_view kLoopStart = "\r\n\r\n Processing transform...\r\n\r\n";
constexpr std::string_view kProgressMark = "% completed";
constexpr std::string_view kLastLineOfRun = " Press any key to exit...";
constexpr std::string_view kBreak = "*Break*";
// What is kept of the transcript once the loop runs: the progress figures
// come 15 bytes each, and a report line is short.
constexpr std::size_t kKeptTail = 1024;

}  // namespace

// ---------------------------------------------------------------- the answers

std::string AnswerScript(const RunRequest& request) {
  std::string script;
  script += request.inputName + "\r";
  script += std::to_string(request.wordBits) + "\r";
  script += std::to_string(request.skip) + "\r";
  script += request.outputName + "\r";
  script += request.keepHeader ? "Y" : "N";
  script += std::to_string(request.shift) + "\r";
  script += ".";  // the key for "Press any key to exit..."
  return script;
}

// ---------------------------------------------------------------- the transcript

bool FeedTranscript(TranscriptReader& reader, std::string_view bytes) {
  reader.text.append(bytes);
  if (!reader.processing) {
    const std::size_t from = reader.scanFrom > kLoopStart.size() ? reader.scanFrom - kLoopStart.size() : 0;
    const std::size_t start = reader.text.find(kLoopStart, from);
    if (start == std::string::npos) {
      reader.scanFrom = reader.text.size();
      return false;
    }
    reader.processing = true;
    reader.scanFrom = start + kLoopStart.size();
  }
  // Each figure is " ###% completed": the digits stand right before the mark.
  bool changed = false;
  for (;;) {
    const std::size_t mark = reader.text.find(kProgressMark, reader.scanFrom);
    if (mark == std::string::npos) break;
    std::size_t digits = mark;
    while (digits > reader.scanFrom && reader.text[digits - 1] >= '0' && reader.text[digits - 1] <= '9') --digits;
    if (digits < mark && mark - digits <= 3) {
      const int percent = std::stoi(reader.text.substr(digits, mark - digits));
      changed = changed || percent != reader.percent;
      reader.percent = percent;
    }
    reader.scanFrom = mark + kProgressMark.size();
  }
  if (reader.text.size() > 4 * kKeptTail) {
    // Keep the tail, and never cut into a figure not yet scanned.
    const std::size_t cut = std::min(reader.text.size() - kKeptTail, reader.scanFrom);
    reader.text.erase(0, cut);
    reader.scanFrom -= cut;
  }
  return changed;
}

namespace {

// The last line of the transcript that is not empty, without its line end.
std::string_view LastLine(const std::string& text) {
  std::string_view rest = text;
  while (!rest.empty() && (rest.back() == '\r' || rest.back() == '\n')) rest.remove_suffix(1);
  const std::size_t end = rest.find_last_of("\r\n");
  return end == std::string_view::npos ? rest : rest.substr(end + 1);
}

}  // namespace

bool TranscriptShowsCompleteRun(const TranscriptReader& reader) {
  return reader.processing && LastLine(reader.text) == kLastLineOfRun;
}

std::string TranscriptReport(const TranscriptReader& reader) {
  std::string_view line = LastLine(reader.text);
  if (line.ends_with(kBreak)) line = kBreak;
  return std::string(line);
}

// ---------------------------------------------------------------- the files

namespace {

std::string SystemComplaint(const std::string& name, const char* what, int error) {
  return name + ": " + what + ": " + std::strerror(error);
}

// The output is opened without O_CREAT (binslide creates a missing one) and
// without blocking (a FIFO with no reader must not hang the check); only a
// regular file is emptied.
std::string EmptyOutput(const RunRequest& request, const struct stat& input) {
  const int fd = ::open(request.outputName.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    const int error = errno;
    // Missing: binslide creates it (or reports the missing directory).
    // ENXIO: a FIFO nobody reads yet, which binslide opens as it can.
    if (error == ENOENT || error == ENXIO) return "";
    return SystemComplaint(request.outputName, "cannot write", error);
  }
  struct stat output {};
  std::string complaint;
  if (::fstat(fd, &output) != 0) {
    complaint = SystemComplaint(request.outputName, "cannot examine", errno);
  } else if (S_ISREG(output.st_mode) && !(output.st_dev == input.st_dev && output.st_ino == input.st_ino)) {
    if (::ftruncate(fd, 0) != 0) complaint = SystemComplaint(request.outputName, "cannot empty", errno);
  }
  ::close(fd);
  return complaint;
}

}  // namespace

std::string PrepareRunFiles(const RunRequest& request) {
  // binslide would create a missing input and process the empty file; a
  // command line that names one is a slip, so nothing is created.
  const int fd = ::open(request.inputName.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return SystemComplaint(request.inputName, "cannot read", errno);
  struct stat input {};
  const bool examined = ::fstat(fd, &input) == 0;
  const int error = errno;
  ::close(fd);
  if (!examined) return SystemComplaint(request.inputName, "cannot examine", error);
  if (S_ISDIR(input.st_mode)) return SystemComplaint(request.inputName, "cannot read", EISDIR);
  if (!request.truncateOutput) return "";
  return EmptyOutput(request, input);
}

// ---------------------------------------------------------------- the child

namespace {

struct Pipe {
  int readEnd = -1;
  int writeEnd = -1;
};

bool OpenPipe(Pipe& pipe) {
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) != 0) return false;
  pipe.readEnd = ends[0];
  pipe.writeEnd = ends[1];
  return true;
}

void CloseEnd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

// Starts the program with the two pipes as its standard input and output;
// its standard error stays ours. It gets the default SIGPIPE back (ours is
// ignored, see DriveProgram).
int StartChild(const std::string& program, const Pipe& answers, const Pipe& transcript, pid_t& pid) {
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attributes;
  posix_spawn_file_actions_init(&actions);
  posix_spawnattr_init(&attributes);
  posix_spawn_file_actions_adddup2(&actions, answers.readEnd, STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&actions, transcript.writeEnd, STDOUT_FILENO);
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
  std::string name = program;
  char* argv[] = {name.data(), nullptr};
  const bool search = program.find('/') == std::string::npos;
  const int error = search ? ::posix_spawnp(&pid, program.c_str(), &actions, &attributes, argv, environ)
                           : ::posix_spawn(&pid, program.c_str(), &actions, &attributes, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  return error;
}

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

void ClearProgress(int fd) {
  constexpr std::string_view blank = "\r                \r";
  WriteAllBytes(fd, blank.data(), blank.size());
}

// The signals that end binslide-run from outside: Ctrl+C, kill, a closed
// terminal. binslide ignores a closed transcript pipe and would otherwise run
// on to the end of the file, alone, so each is passed on to it first.
constexpr int kEndingSignals[] = {SIGINT, SIGTERM, SIGHUP};
volatile std::sig_atomic_t endingSignal = 0;
volatile std::sig_atomic_t runningChild = 0;  // its process id, 0 while there is none
static_assert(sizeof(std::sig_atomic_t) >= sizeof(pid_t));

void PassSignalOn(int signal) {
  endingSignal = signal;
  if (runningChild > 0) ::kill(static_cast<pid_t>(runningChild), signal);
}

void CatchEndingSignals() {
  for (const int signal : kEndingSignals) {
    struct sigaction current {};
    ::sigaction(signal, nullptr, &current);
    // Ignored by whoever started us (a shell's background job ignores
    // SIGINT): it stays ignored, for binslide too.
    if (current.sa_handler == SIG_IGN) continue;
    struct sigaction passOn {};
    passOn.sa_handler = PassSignalOn;
    sigemptyset(&passOn.sa_mask);
    ::sigaction(signal, &passOn, nullptr);
  }
}

// After binslide has ended: a signal that came meanwhile ends us the way it
// would have without the handler, so the caller's status says so.
void EndByCaughtSignal() {
  const int signal = endingSignal;
  if (signal == 0) return;
  std::signal(signal, SIG_DFL);
  std::raise(signal);
}

std::string EndOfChild(int status) {
  if (WIFSIGNALED(status)) {
    return "binslide was ended by signal " + std::to_string(WTERMSIG(status)) + " (" +
           strsignal(WTERMSIG(status)) + ")";
  }
  return "";
}

}  // namespace

int DriveProgram(const std::string& program, const RunRequest& request, int progressFd,
                 std::string& complaint) {
  // A child that ends before it has read its answers must not end us too:
  // the write fails with EPIPE and the transcript tells what happened.
  std::signal(SIGPIPE, SIG_IGN);
  Pipe answers, transcript;
  if (!OpenPipe(answers) || !OpenPipe(transcript)) {
    complaint = std::string("cannot make a pipe: ") + std::strerror(errno);
    return 1;
  }
  pid_t pid = -1;
  CatchEndingSignals();
  const int spawnError = StartChild(program, answers, transcript, pid);
  if (spawnError == 0) {
    runningChild = pid;
    if (endingSignal != 0) ::kill(pid, endingSignal);  // it came while binslide was being started
  }
  CloseEnd(answers.readEnd);
  CloseEnd(transcript.writeEnd);
  if (spawnError != 0) {
    EndByCaughtSignal();
    CloseEnd(answers.writeEnd);
    CloseEnd(transcript.readEnd);
    complaint = "cannot run " + program + ": " + std::strerror(spawnError);
    return 1;
  }

  // The script is far smaller than a pipe holds, so it is written whole
  // before the transcript is read, without waiting on the child.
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
      ShowProgress(progressFd, reader.percent);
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
  EndByCaughtSignal();
  const bool exitedWell = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  if (exitedWell && TranscriptShowsCompleteRun(reader)) return 0;
  complaint = EndOfChild(status);
  if (complaint.empty()) complaint = TranscriptReport(reader);
  if (complaint.empty()) complaint = "binslide ended without a report and before the run was complete";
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
