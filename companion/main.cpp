// binslide-run: runs binslide on one file from the command line, for scripts
// and batch jobs, with an exit status that tells a failed run from a good one.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "companion/run_driver.h"
#include "companion/command_line.h"

namespace {

// Exit statuses: a complete run, a run that failed, a bad command line.
constexpr int kRunComplete = 0;
constexpr int kRunFailed = 1;
constexpr int kBadCommandLine = 2;

int Complain(const std::string& complaint, int status) {
  std::fprintf(stderr, "binslide-run: %s\n", complaint.c_str());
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
      return Complain(parsed.complaint + " (see binslide-run --help)", kBadCommandLine);
    case RunAction::Run:
      break;
  }
  const RunRequest& request = parsed.request;
  std::string complaint = PrepareRunFiles(request);
  if (!complaint.empty()) return Complain(complaint, kRunFailed);
  const int progressFd = !request.quiet && ::isatty(STDERR_FILENO) == 1 ? STDERR_FILENO : -1;
  const int status =
      DriveProgram(ProgramToRun(std::getenv("BINSLIDE_PROGRAM")), request, progressFd, complaint);
  if (status != kRunComplete) return Complain(complaint, kRunFailed);
  return kRunComplete;
}
