// binslide-run's run: the files checked and prepared, binslide started with
// its answers on standard input, its transcript read from standard output as
// it comes (for the progress), and the run's end told from the transcript.
#pragma once

#include <string>
#include <string_view>

#include "companion/command_line.h"

// The bytes binslide reads in a scripted run for this request, in the order
// it asks: each answer ends with a carriage return (a line feed would only be
// ignored and run into the next answer), the header question takes its one
// Y or N byte without one, and a last byte answers "Press any key to exit".
// The header is answered Y with keepHeader, also with no bytes to skip,
// where there is nothing to copy and the output is the same either way.
std::string AnswerScript(const RunRequest& request);

// The transcript as it arrives. The progress figures are read only after the
// line that starts the block loop, which a file name cannot counterfeit (it
// follows an empty line); after that only a short tail is kept, however long
// the run.
struct TranscriptReader {
  std::string text;
  bool processing = false;  // the block loop has started
  std::size_t scanFrom = 0; // where the next progress figure is looked for
  int percent = -1;         // the last progress figure, -1 before the first
};

// Takes the next bytes; true when they brought a new progress figure.
bool FeedTranscript(TranscriptReader& reader, std::string_view bytes);

// Whether the transcript ends as a complete run does (" Press any key to
// exit..." its last line).
bool TranscriptShowsCompleteRun(const TranscriptReader& reader);

// The report that ended an incomplete run: the transcript's last line that
// is not empty, from "*Break*" on when the line ends with it (the answer
// being typed stands before it).
std::string TranscriptReport(const TranscriptReader& reader);

// Refuses a missing or unreadable input, or one that is a directory, and,
// when asked to, empties an existing output that is not the input (same
// device and inode: the same file under any name), before anything else
// happens. Returns the complaint, or "" when the run may go on.
std::string PrepareRunFiles(const RunRequest& request);

// Runs `program` (searched on PATH when it holds no slash) on the request's
// answers, with progress on progressFd when it is not -1. Returns the exit
// status: 0 after a complete run, else 1 with the report, or what went wrong
// in starting it, in `complaint`. SIGINT, SIGTERM and SIGHUP (unless they
// were ignored at the start) are passed on to binslide while it runs; once it
// has ended, the caller ends by the same signal and does not return.
int DriveProgram(const std::string& program, const RunRequest& request, int progressFd,
                 std::string& complaint);

// The binslide to run: BINSLIDE_PROGRAM when set, else the one in the
// directory of this command's own executable, else "binslide" for a PATH
// search.
std::string ProgramToRun(const char* overrideValue);
