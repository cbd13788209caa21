// binslide-run's command line: the option table, the parse through
// getopt_long, the range checks, and the help and version texts.
// Divisions: the option table; values; the parse; texts.
#include "companion/command_line.h"

#include <getopt.h>

#include <cmath>
#include <cstdlib>
#include <optional>
#include <string_view>

#include "codec/word_lengths.h"
#include "companion/shown_text.h"

namespace {

// ---------------------------------------------------------------- the option table

// The codes getopt_long returns: the short letter where there is one.
// --skip and --shift get no short form: a script that mixes them up would
// run without complaint and give the wrong file.
enum OptionCode : int {
  kFileName = 1,  // a file name, returned in its place by the leading '-' below
  kBits = 'b',
  kKeepHeader = 'k',
  kQuiet = 'q',
  kHelp = 'h',
  kVersion = 'V',
  kSkip = 256,
  kShift,
  kNoTruncate,
  kRaw,
  kHertz,
  kRate,
};

const option kLongOptions[] = {
    {"bits", required_argument, nullptr, kBits},
    {"skip", required_argument, nullptr, kSkip},
    {"keep-header", no_argument, nullptr, kKeepHeader},
    {"shift", required_argument, nullptr, kShift},
    {"no-truncate", no_argument, nullptr, kNoTruncate},
    {"raw", no_argument, nullptr, kRaw},
    {"hz", required_argument, nullptr, kHertz},
    {"rate", required_argument, nullptr, kRate},
    {"quiet", no_argument, nullptr, kQuiet},
    {"help", no_argument, nullptr, kHelp},
    {"version", no_argument, nullptr, kVersion},
    {nullptr, 0, nullptr, 0},
};

// '-': every file name comes back in its place as code 1, so the names and
// the options are taken in the order given, and POSIXLY_CORRECT (which would
// stop at the first name) changes nothing. ':': a missing value is told
// apart from an unknown option, and getopt itself prints nothing.
constexpr char kShortOptions[] = "-:b:kqhV";

// The ranges binslide's dialogue accepts without asking again.
constexpr int kLowestShift = -2047;
constexpr int kHighestShift = 2047;
constexpr int kHighestSkip = 1023;
constexpr long kHighestRate = 1000000;

std::string LongNameOf(int code) {
  for (const option& entry : kLongOptions) {
    if (entry.name != nullptr && entry.val == code) return std::string("--") + entry.name;
  }
  return "";
}

// ---------------------------------------------------------------- values

// A whole decimal number with an optional sign and nothing else. binslide
// itself would read "8.4", "16 bit" or "" too, but a command line that says
// so is more likely a slip than a wish.
std::optional<long> WholeNumber(std::string_view text) {
  std::size_t at = 0;
  bool negative = false;
  if (at < text.size() && (text[at] == '+' || text[at] == '-')) negative = text[at++] == '-';
  if (at == text.size()) return std::nullopt;
  long value = 0;
  for (; at < text.size(); ++at) {
    if (text[at] < '0' || text[at] > '9') return std::nullopt;
    if (value > 100000) return std::nullopt;  // far outside every range: stop before it overflows
    value = value * 10 + (text[at] - '0');
  }
  return negative ? -value : value;
}

// A decimal number with an optional sign, fraction and exponent, and
// nothing else (no "inf", no hexadecimal), within a million either way.
std::optional<double> DecimalNumber(std::string_view text) {
  if (text.empty() || text.size() > 64) return std::nullopt;
  for (const char c : text) {
    if ((c < '0' || c > '9') && c != '.' && c != '+' && c != '-' && c != 'e' && c != 'E') return std::nullopt;
  }
  const std::string copy(text);
  char* end = nullptr;
  const double value = std::strtod(copy.c_str(), &end);
  if (end != copy.c_str() + copy.size() || !(std::fabs(value) <= 1e6)) return std::nullopt;
  return value;
}

// Stores an option's value in the request, or says why it cannot.
std::string TakeValue(int code, std::string_view value, RunRequest& request) {
  const std::optional<long> number = WholeNumber(value);
  switch (code) {
    case kBits:
      if (!number || !IsWordLength(*number)) {
        return "--bits takes " + WordLengthList(" or ") + ", not " + QuotedText(value);
      }
      request.wordBits = static_cast<int>(*number);
      request.bitsGiven = true;
      return "";
    case kSkip:
      if (!number || *number < 0 || *number > kHighestSkip) {
        return "--skip takes a whole number of bytes from 0 to 1023, not " + QuotedText(value);
      }
      request.skip = static_cast<int>(*number);
      request.skipGiven = true;
      return "";
    case kShift:
      if (!number || *number < kLowestShift || *number > kHighestShift) {
        return "--shift takes a whole number of bins from -2047 to 2047, not " + QuotedText(value);
      }
      request.shift = static_cast<int>(*number);
      return "";
    case kHertz: {
      const std::optional<double> hertz = DecimalNumber(value);
      if (!hertz) return "--hz takes a shift in hertz such as 200 or -37.5, not " + QuotedText(value);
      request.hertzGiven = true;
      request.hertz = *hertz;
      request.hertzText = std::string(value);
      return "";
    }
    case kRate:
      if (!number || *number < 1 || *number > kHighestRate) {
        return "--rate takes a whole number of frames per second from 1 to 1000000, not " + QuotedText(value);
      }
      request.rate = *number;
      return "";
    default:
      return "";
  }
}

// ---------------------------------------------------------------- the parse

// Why getopt_long returned '?' for the argument it has just passed: an option
// given a value it does not take (optopt is then that option's code), an
// unknown short option (optopt is its letter), or a long option that is
// unknown or the prefix of several (optopt is 0).
std::string UnknownOptionComplaint(std::string_view argument, int unknownCode) {
  if (const std::string known = LongNameOf(unknownCode); !known.empty() && argument.starts_with("--")) {
    return "option " + known + " takes no value";
  }
  if (unknownCode != 0) return "unknown option " + QuotedText(std::string{'-', static_cast<char>(unknownCode)});
  const std::string_view given = argument.substr(0, argument.find('='));
  const std::string_view name = given.substr(2);
  std::string candidates;
  int matches = 0;
  for (const option& entry : kLongOptions) {
    if (entry.name == nullptr || !std::string_view(entry.name).starts_with(name)) continue;
    candidates += (candidates.empty() ? "--" : ", --") + std::string(entry.name);
    ++matches;
  }
  if (matches > 1) return "option " + QuotedText(given) + " is ambiguous (" + candidates + ")";
  return "unknown option " + QuotedText(given);
}

ParsedCommandLine Refusal(std::string complaint) {
  ParsedCommandLine refused;
  refused.action = RunAction::Refuse;
  refused.complaint = std::move(complaint);
  return refused;
}

}  // namespace

ParsedCommandLine ParseRunCommandLine(const std::vector<std::string>& arguments) {
  // getopt_long takes a writable argv; the command's own name stands first.
  std::vector<std::string> copies = {"binslide-run"};
  copies.insert(copies.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (std::string& copy : copies) argv.push_back(copy.data());
  argv.push_back(nullptr);
  const int argc = static_cast<int>(copies.size());

  ParsedCommandLine parsed;
  parsed.action = RunAction::Run;
  RunRequest& request = parsed.request;
  std::vector<std::string> names;
  bool shiftGiven = false;
  optind = 0;  // a full restart of getopt's own state, for each parse
  opterr = 0;
  for (;;) {
    const int code = ::getopt_long(argc, argv.data(), kShortOptions, kLongOptions, nullptr);
    if (code == -1) break;
    // The argument getopt_long has just passed, for the complaints.
    const std::string_view passed = optind > 0 && optind <= argc ? argv[optind - 1] : "";
    switch (code) {
      case kFileName: names.emplace_back(optarg); break;
      case kHelp: parsed.action = RunAction::ShowHelp; return parsed;
      case kVersion: parsed.action = RunAction::ShowVersion; return parsed;
      case kKeepHeader: request.keepHeader = true; break;
      case kNoTruncate: request.truncateOutput = false; break;
      case kQuiet: request.quiet = true; break;
      case kRaw: request.raw = true; break;
      case ':': return Refusal("option " + LongNameOf(optopt) + " needs a value");
      case '?': return Refusal(UnknownOptionComplaint(passed, optopt));
      default:
        if (code == kShift) shiftGiven = true;
        if (std::string complaint = TakeValue(code, optarg, request); !complaint.empty()) {
          return Refusal(std::move(complaint));
        }
        break;
    }
  }
  // After "--" the rest are file names, whatever they look like.
  for (int at = optind; at < argc; ++at) names.emplace_back(argv[static_cast<std::size_t>(at)]);

  if (names.size() > 2) return Refusal("one INPUT and one OUTPUT file name, not also " + QuotedText(names[2]));
  if (names.empty()) return Refusal("the INPUT and OUTPUT file names are missing");
  if (names.size() < 2) return Refusal("the OUTPUT file name is missing");
  if (shiftGiven && request.hertzGiven) return Refusal("--shift and --hz both give the shift: give one of them");
  if (!shiftGiven && !request.hertzGiven) return Refusal("--shift (or --hz) is required");
  if (request.rate != 0 && !request.hertzGiven) return Refusal("--rate goes with --hz");
  request.inputName = names[0];
  request.outputName = names[1];
  return parsed;
}

// ---------------------------------------------------------------- texts

std::string RunUsageText() {
  return "Usage: binslide-run [OPTION]... --shift S INPUT OUTPUT\n"
         "  or:  binslide-run [OPTION]... --hz F INPUT OUTPUT\n"
         "Move the spectrum of INPUT by S bins (or by F hertz, to the nearest bin)\n"
         "into OUTPUT, running binslide with scripted answers. INPUT is an audio file\n"
         "(WAV, AIFF, FLAC, CAF, RF64, W64, 8SVX, ... through libsndfile) or raw\n"
         "sample words.\n"
         "\n"
         "  -b, --bits N       word length in bits: " +
         WordLengthList(" or ") +
         " (default 16); for an\n"
         "                     audio file 8 or 16, by default its own (24-bit and\n"
         "                     floating-point samples need it, and are rounded)\n"
         "      --skip N       header bytes to skip, 0 to 1023 (default 0; raw only)\n"
         "  -k, --keep-header  copy the skipped header to the start of OUTPUT (raw only)\n"
         "      --shift S      bins to move by, -2047 to 2047; negative moves down\n"
         "      --hz F         hertz to move by, rounded to whole bins of rate/4096 Hz\n"
         "      --rate R       frames per second of a raw INPUT, for --hz\n"
         "      --raw          read INPUT as raw words even when it is an audio file\n"
         "      --no-truncate  keep the bytes of an existing OUTPUT beyond the written part\n"
         "  -q, --quiet        no progress display on a terminal, nor the bins of --hz\n"
         "  -h, --help         show this help and exit\n"
         "  -V, --version      show the version and exit\n"
         "\n"
         "An audio file's channels are shifted each on its own, and OUTPUT keeps\n"
         "INPUT's format, rate, channels and length; another extension on OUTPUT\n"
         "(in.wav out.flac) writes that format. The output is written once every\n"
         "channel is done.\n"
         "\n"
         "INPUT or OUTPUT - is standard input or output, spooled through an unnamed\n"
         "temporary file in $TMPDIR (or /tmp); so is a pipe. An existing raw OUTPUT\n"
         "is emptied once binslide runs, unless it is INPUT itself, which is then\n"
         "processed in place; an audio OUTPUT is written once every channel is done.\n"
         "Exit status: 0 after a complete run, 1 when the run fails, 2 for a bad\n"
         "command line. BINSLIDE_PROGRAM, when set, names the binslide to run.\n";
}

std::string RunVersionText() { return "binslide-run (Waveband Slider) " BINSLIDE_VERSION "\n"; }
