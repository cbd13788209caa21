// binslide-run's command: the command line, the files, the run and the
// delivery, each failure told in one line on standard error.
#include "companion/run_command.h"

#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>

#include "companion/audio_job.h"
#include "companion/command_line.h"
#include "companion/hertz_shift.h"
#include "companion/run_driver.h"
#include "companion/run_files.h"
#include "companion/shown_text.h"
#include "runtime/descriptor_writes.h"

namespace {

int Complain(const std::vector<std::string>& lines, int status) {
  std::string text;
  for (const std::string& line : lines) text += "binslide-run: " + line + "\n";
  WriteAllBytes(STDERR_FILENO, text.data(), text.size());
  return status;
}

// The help and the version: a standard output that cannot take them (a full
// disk, a closed pipe) is a failure, and told.
int Show(const std::string& text) {
  errno = 0;
  if (WriteAllBytes(STDOUT_FILENO, text.data(), text.size())) return kRunComplete;
  return Complain({"standard output: cannot write: " + SystemReason(errno != 0 ? errno : EIO)}, kRunFailed);
}

}  // namespace

int RunCompanionCommand(const std::vector<std::string>& arguments) {
  const ParsedCommandLine parsed = ParseRunCommandLine(arguments);
  switch (parsed.action) {
    case RunAction::ShowHelp: return Show(RunUsageText());
    case RunAction::ShowVersion: return Show(RunVersionText());
    case RunAction::Refuse: return Complain({parsed.complaint + " (see binslide-run --help)"}, kBadCommandLine);
    case RunAction::Run: break;
  }
  // A closed pipe is told as a failed write, not by dying halfway: binslide
  // may end before it has read its answers. Only a spooled output's reader
  // gone away ends the run by SIGPIPE, as for any filter, unless the caller
  // ignores SIGPIPE. A write past ulimit -f fails with EFBIG and is told.
  struct sigaction pipeAtStart {};
  struct sigaction sizeAtStart {};
  ::sigaction(SIGPIPE, nullptr, &pipeAtStart);
  ::sigaction(SIGXFSZ, nullptr, &sizeAtStart);
  std::signal(SIGPIPE, SIG_IGN);
  std::signal(SIGXFSZ, SIG_IGN);
  const auto finish = [&](RunFiles& files, int status) {
    CloseRunFiles(files);
    ::sigaction(SIGPIPE, &pipeAtStart, nullptr);
    ::sigaction(SIGXFSZ, &sizeAtStart, nullptr);
    return status;
  };

  RunRequest request = parsed.request;
  const std::string program = ProgramToRun(std::getenv("BINSLIDE_PROGRAM"));
  const int progressFd = !request.quiet && ::isatty(STDERR_FILENO) == 1 ? STDERR_FILENO : -1;
  RunFiles files;

  // An audio file is a job of its own (audio_job.h); a raw file goes on as
  // it always has, its standard input read from the copy the look took.
  std::string inputShownAs;
  if (!request.raw) {
    const AudioJobResult audio = RunAudioJob(request, program, progressFd);
    switch (audio.end) {
      case AudioJobEnd::Complete:
      case AudioJobEnd::Failed:
        if (audio.brokenPipe && pipeAtStart.sa_handler != SIG_IGN) {
          std::signal(SIGPIPE, SIG_DFL);
          std::raise(SIGPIPE);
        }
        return finish(files, audio.end == AudioJobEnd::Complete ? kRunComplete : Complain(audio.messages, kRunFailed));
      case AudioJobEnd::BadCommandLine:
        return finish(files, Complain({audio.messages.front() + " (see binslide-run --help)"}, kBadCommandLine));
      case AudioJobEnd::NotAudio:
        if (!audio.rawInputName.empty()) {
          request.inputName = audio.rawInputName;
          inputShownAs = "standard input";
        }
        break;
    }
  }
  if (request.hertzGiven) {
    if (request.rate == 0) {
      return finish(files, Complain({"--hz with a raw INPUT needs its --rate (see binslide-run --help)"},
                                    kBadCommandLine));
    }
    const HertzShift hertz = BinsForHertz(request.hertz, request.rate);
    if (!hertz.complaint.empty()) {
      return finish(files, Complain({hertz.complaint + " (see binslide-run --help)"}, kBadCommandLine));
    }
    request.shift = hertz.bins;
    if (!request.quiet) Complain({HertzShiftLine(request.hertzText, hertz, request.rate)}, 0);
  }

  if (const std::string complaint = PrepareRunFiles(request, files); !complaint.empty()) {
    RemoveCreatedOutput(files);
    return finish(files, Complain({complaint}, kRunFailed));
  }
  if (!inputShownAs.empty()) files.input.shownName = inputShownAs;
  std::vector<std::string> messages;
  if (DriveProgram(program, request, files, progressFd, messages) != 0) {
    return finish(files, Complain(messages, kRunFailed));
  }
  const Delivery delivery = DeliverSpooledOutput(files);
  if (delivery.brokenPipe && pipeAtStart.sa_handler != SIG_IGN) {
    std::signal(SIGPIPE, SIG_DFL);
    std::raise(SIGPIPE);
  }
  if (!delivery.complaint.empty()) return finish(files, Complain({delivery.complaint}, kRunFailed));
  return finish(files, kRunComplete);
}
