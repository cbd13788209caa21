// binslide-run: runs binslide on one file from the command line, for scripts
// and batch jobs, with an exit status that tells a failed run from a good one.
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "companion/audio_job.h"
#include "companion/command_line.h"
#include "companion/hertz_shift.h"
#include "companion/run_driver.h"
#include "companion/run_files.h"

namespace {

// Exit statuses: a complete run, a run that failed, a bad command line.
constexpr int kRunComplete = 0;
constexpr int kRunFailed = 1;
constexpr int kBadCommandLine = 2;

int Complain(const std::vector<std::string>& lines, int status) {
  for (const std::string& line : lines) std::fprintf(stderr, "binslide-run: %s\n", line.c_str());
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> arguments(argv + 1, argv + argc);
  const ParsedCommandLine parsed = ParseRunCommandLine(arguments);
  switch (parsed.action) {
    case RunAction::ShowHelp:
      std::fputs(RunUsageText().c_str(), stdout);
      return std::fflush(stdout) == 0 ? kRunComplete : kRunFailed;
    case RunAction::ShowVersion:
      std::fputs(RunVersionText().c_str(), stdout);
      return std::fflush(stdout) == 0 ? kRunComplete : kRunFailed;
    case RunAction::Refuse:
      return Complain({parsed.complaint + " (see binslide-run --help)"}, kBadCommandLine);
    case RunAction::Run:
      break;
  }
  // A closed pipe is told as a failed write, not by dying halfway: binslide
  // may end before it has read its answers. Only a spooled output's reader
  // gone away ends the run by SIGPIPE, as for any filter, unless the caller
  // ignores SIGPIPE. A write past ulimit -f fails with EFBIG and is told.
  struct sigaction pipeAtStart {};
  ::sigaction(SIGPIPE, nullptr, &pipeAtStart);
  std::signal(SIGPIPE, SIG_IGN);
  std::signal(SIGXFSZ, SIG_IGN);

  RunRequest request = parsed.request;
  const std::string program = ProgramToRun(std::getenv("BINSLIDE_PROGRAM"));
  const int progressFd = !request.quiet && ::isatty(STDERR_FILENO) == 1 ? STDERR_FILENO : -1;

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
        return audio.end == AudioJobEnd::Complete ? kRunComplete : Complain(audio.messages, kRunFailed);
      case AudioJobEnd::BadCommandLine:
        return Complain({audio.messages.front() + " (see binslide-run --help)"}, kBadCommandLine);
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
      return Complain({"--hz with a raw INPUT needs its --rate (see binslide-run --help)"}, kBadCommandLine);
    }
    const HertzShift hertz = BinsForHertz(request.hertz, request.rate);
    if (!hertz.complaint.empty()) return Complain({hertz.complaint + " (see binslide-run --help)"}, kBadCommandLine);
    request.shift = hertz.bins;
    if (!request.quiet) Complain({HertzShiftLine(request.hertzText, hertz, request.rate)}, 0);
  }

  RunFiles files;
  const std::string complaint = PrepareRunFiles(request, files);
  if (!inputShownAs.empty()) files.input.shownName = inputShownAs;
  if (!complaint.empty()) return Complain({complaint}, kRunFailed);
  std::vector<std::string> messages;
  if (DriveProgram(program, request, files, progressFd, messages) != 0) {
    return Complain(messages, kRunFailed);
  }
  const Delivery delivery = DeliverSpooledOutput(files);
  if (delivery.brokenPipe && pipeAtStart.sa_handler != SIG_IGN) {
    std::signal(SIGPIPE, SIG_DFL);
    std::raise(SIGPIPE);
  }
  if (!delivery.complaint.empty()) return Complain({delivery.complaint}, kRunFailed);
  CloseRunFiles(files);
  return kRunComplete;
}
