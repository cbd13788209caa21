// binslide-run from its command line to its exit status: the whole command,
// apart from the process it runs in, so that a test can run it in its own
// process with the system calls disturbed.
#pragma once

#include <string>
#include <vector>

// Exit statuses: a complete run, a run that failed, a bad command line.
constexpr int kRunComplete = 0;
constexpr int kRunFailed = 1;
constexpr int kBadCommandLine = 2;

// Runs binslide-run on its arguments (without the command's own name). The
// messages go to standard error, the help and the version to standard
// output. A spooled output whose reader has gone ends the process by SIGPIPE
// (unless SIGPIPE was ignored), and so does a signal passed on to binslide
// (see DriveProgram); otherwise the exit status is returned.
int RunCompanionCommand(const std::vector<std::string>& arguments);
