// binslide's side of a scripted run as binslide-run sees it: the answers it
// is given, the transcript it writes back (the progress, the complete end),
// and what binslide-run says when the run did not complete.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "companion/command_line.h"

// The bytes binslide reads in a scripted run for this request, in the order
// it asks: each answer ends with a carriage return (a line feed would only be
// ignored and run into the next answer), the header question takes its one
// Y or N byte without one, and a last byte answers "Press any key to exit".
// The two files are named by the descriptors binslide inherits (see
// run_files.h), never by the request's names. The header is answered Y with
// keepHeader, also with no bytes to skip, where there is nothing to copy and
// the output is the same either way. In two parts: the answers up to the
// last question, and the answers from it on, which are held back until
// binslide asks it (TranscriptAsksLastQuestion) and the output is emptied.
struct AnswerScript {
  std::string untilLastQuestion;
  std::string fromLastQuestion;
};
AnswerScript AnswerScriptFor(const RunRequest& request);

// The transcript as it arrives. The progress figures are read only after the
// line that starts the block loop (it follows an empty line, which nothing
// typed can give); after that only a short tail is kept, however long the
// run.
struct TranscriptReader {
  std::string text;
  bool processing = false;  // the block loop has started
  std::size_t scanFrom = 0; // where the next progress figure is looked for
  int percent = -1;         // the last progress figure, -1 before the first
};

// Takes the next bytes; true when they brought a new progress figure.
bool FeedTranscript(TranscriptReader& reader, std::string_view bytes);

// Whether binslide has asked its last question, the shift: it has opened
// both files and checked the input's length, and writes nothing to the
// output before it has the answer.
bool TranscriptAsksLastQuestion(const TranscriptReader& reader);

// Whether the transcript ends as a complete run does (" Press any key to
// exit..." its last line).
bool TranscriptShowsCompleteRun(const TranscriptReader& reader);

// The report that ended an incomplete run: the transcript's last line that
// is not empty, from "*Break*" on when the line ends with it (the answer
// being typed stands before it).
std::string TranscriptReport(const TranscriptReader& reader);

// The names binslide-run's messages speak of.
struct RunNames {
  std::string program;  // the binslide that was run, as shown
  std::string input;    // the files as shown (ShownFileName, or "standard input")
  std::string output;
  // Where binslide really reads and writes when a file is spooled: the spool
  // directory as shown, else empty.
  std::string inputSpool = {};
  std::string outputSpool = {};
};

// What binslide-run says about a run that did not complete, given how
// binslide ended (a status from waitpid): a first line in the form
// "NAME: cannot VERB: REASON", naming the file the failure concerns by the
// point the transcript had reached (the input's question, the output's, the
// block loop, where the reports only a write gives are the output's and
// every other report the run's; a spooled file's failures are its spool's),
// and a second line with binslide's own report when it gave one, quoted when
// it holds bytes that could act on the terminal.
std::vector<std::string> FailureMessages(const TranscriptReader& reader, int waitStatus, const RunNames& names);
