// The command line of binslide-run, the companion command that runs binslide
// with scripted answers: what a run asks for, and the parse that checks every
// argument before anything is run or opened.
#pragma once

#include <string>
#include <vector>

// One run as the command line asks for it.
struct RunRequest {
  int wordBits = 16;        // 2, 4, 8 or 16
  int skip = 0;             // header bytes, 0..1023
  bool keepHeader = false;  // copy the skipped header to the output
  int shift = 0;            // bins, -2047..2047
  std::string inputName;    // the names exactly as given, byte for byte; "-"
  std::string outputName;   // for standard input and standard output
  bool truncateOutput = true;  // empty an existing output that is not the input
  bool quiet = false;          // no progress display
  // Audio files (audio_job.h), and the shift in hertz.
  bool raw = false;         // --raw: INPUT is raw words, whatever it holds
  bool bitsGiven = false;   // --bits given (wordBits otherwise follows an audio file)
  bool skipGiven = false;   // --skip given, also as 0
  bool hertzGiven = false;  // --hz given instead of --shift
  double hertz = 0;
  std::string hertzText;    // --hz as given, for the line that tells its bins
  long rate = 0;            // --rate: frames per second of a raw INPUT, 0 when not given
};

enum class RunAction { Run, ShowHelp, ShowVersion, Refuse };

struct ParsedCommandLine {
  RunAction action = RunAction::Refuse;
  RunRequest request;
  std::string complaint;  // with Refuse: one line, without the command's name
};

// Parses the arguments after the command's name with getopt_long, in the
// GNU manner: long options take their value as --name=value or as the next
// argument (so --shift -5 works) and may be shortened to any unique prefix;
// short options may be bundled (-kq) and take their value joined or next
// (-b8, -b 8); "--" ends the options, and options and the two file names may
// come in any order, also with POSIXLY_CORRECT set. Refused: an unknown or
// ambiguous option, a missing value or file name, a value out of range, a
// third file name. --help and --version win when reached before a fault.
// Every piece of the command line a complaint quotes is escaped (QuotedText).
ParsedCommandLine ParseRunCommandLine(const std::vector<std::string>& arguments);

// The text of --help and of --version, each ending in a line end.
std::string RunUsageText();
std::string RunVersionText();
