// binslide-run's run of binslide: the child process started on its answers
// and its two files, the transcript read as it comes (for the progress), the
// signals that end binslide-run passed on, and the run's end told from the
// transcript.
#pragma once

#include <string>
#include <vector>

#include "companion/command_line.h"
#include "companion/run_files.h"

// Runs `program` (searched on PATH when it holds no slash) on the request's
// answers and the prepared files, with progress on progressFd when it is not
// -1. Returns 0 after a complete run, else 1 with the message lines in
// `messages` (see FailureMessages, or what went wrong in starting it).
//
// The answers up to the last question go at once; the output is emptied
// (EmptyOutputForTheRun) only when binslide asks that question, and then the
// rest of the answers go. A run that fails before that point removes an
// output binslide-run created (RemoveCreatedOutput) and leaves an existing
// one as it was. A program that takes every answer and then stays silent for
// some seconds without asking is given the end of its input instead.
//
// binslide never outlives binslide-run. Every signal that would end
// binslide-run and can be caught (SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGUSR1,
// SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF, SIGXCPU, SIGIO, SIGPWR, SIGSTKFLT and
// the real-time signals), unless it was ignored at the start, is passed on
// to binslide while it runs, with SIGCONT after it for a binslide stopped
// meanwhile; once binslide has ended, binslide-run ends by
// the same signal and does not return. For the endings that cannot be caught
// (SIGKILL, the OOM killer, a crash), binslide is started with the parent's
// death as its own SIGKILL.
//
// A run that is one of several in one job (the channels of an audio file)
// shows its progress as its share of the whole: run `share.index` of
// `share.count`.
struct ProgressShare {
  int index = 0;
  int count = 1;
};
int DriveProgram(const std::string& program, const RunRequest& request, RunFiles& files, int progressFd,
                 std::vector<std::string>& messages, ProgressShare share = {});

// The binslide to run: BINSLIDE_PROGRAM when set, else the one in the
// directory of this command's own executable, else "binslide" for a PATH
// search.
std::string ProgramToRun(const char* overrideValue);
