// binslide-run's command line: the option table, the parse, the range and
// file-name checks, and the help and version texts.
// Divisions: the option table; values; file names; the parse; texts.
#include "companion/command_line.h"

#include <array>
#include <cstdio>
#include <optional>
#include <string_view>

#include "runtime/console/answer_editor.h"
#include "runtime/file_channels.h"

namespace {

// ---------------------------------------------------------------- the option table

enum class OptionId { Bits, Skip, KeepHeader, Shift, NoTruncate, Quiet, Help, Version };

struct OptionSpec {
  OptionId id;
  std::string_view longName;
  char shortName;  // 0: none
  bool takesValue;
};

// --skip and --shift get no short form: a script that mixes them up would
// run without complaint and give the wrong file.
constexpr std::array<OptionSpec, 8> kOptions = {{
    {OptionId::Bits, "bits", 'b', true},
    {OptionId::Skip, "skip", 0, true},
    {OptionId::KeepHeader, "keep-header", 'k', false},
    {OptionId::Shift, "shift", 0, true},
    {OptionId::NoTruncate, "no-truncate", 0, false},
    {OptionId::Quiet, "quiet", 'q', false},
    {OptionId::Help, "help", 'h', false},
    {OptionId::Version, "version", 'V', false},
}};

// The ranges binslide's dialogue accepts without asking again.
constexpr int kLowestShift = -2047;
constexpr int kHighestShift = 2047;
constexpr int kHighestSkip = 1023;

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

// Built by appending: GCC 12 warns falsely (-Wrestrict, its bug 105651) on
// the same text joined with operator+.
std::string Quoted(std::string_view text) {
  std::string quoted;
  quoted.reserve(text.size() + 2);
  quoted.append(1, '\'').append(text).append(1, '\'');
  return quoted;
}

// Stores an option's value in the request, or says why it cannot.
std::string TakeValue(OptionId id, std::string_view value, RunRequest& request) {
  const std::optional<long> number = WholeNumber(value);
  switch (id) {
    case OptionId::Bits:
      if (!number || (*number != 2 && *number != 4 && *number != 8 && *number != 16)) {
        return "--bits takes 2, 4, 8 or 16, not " + Quoted(value);
      }
      request.wordBits = static_cast<int>(*number);
      return "";
    case OptionId::Skip:
      if (!number || *number < 0 || *number > kHighestSkip) {
        return "--skip takes a whole number of bytes from 0 to 1023, not " + Quoted(value);
      }
      request.skip = static_cast<int>(*number);
      return "";
    case OptionId::Shift:
      if (!number || *number < kLowestShift || *number > kHighestShift) {
        return "--shift takes a whole number of bins from -2047 to 2047, not " + Quoted(value);
      }
      request.shift = static_cast<int>(*number);
      return "";
    default:
      return "";
  }
}

// ---------------------------------------------------------------- file names

std::string ByteText(unsigned char c) {
  char text[8];
  std::snprintf(text, sizeof text, "0x%02X", c);
  return text;
}

// ---------------------------------------------------------------- the parse

struct ParseState {
  ParsedCommandLine result;
  std::vector<std::string> names;
  bool shiftGiven = false;
};

// Applies one recognised option; false when the parse is over (help, version
// or a refusal).
bool ApplyOption(ParseState& state, const OptionSpec& option, std::string_view value) {
  RunRequest& request = state.result.request;
  switch (option.id) {
    case OptionId::Help: state.result.action = RunAction::ShowHelp; return false;
    case OptionId::Version: state.result.action = RunAction::ShowVersion; return false;
    case OptionId::KeepHeader: request.keepHeader = true; return true;
    case OptionId::NoTruncate: request.truncateOutput = false; return true;
    case OptionId::Quiet: request.quiet = true; return true;
    case OptionId::Shift: state.shiftGiven = true; break;
    default: break;
  }
  state.result.complaint = TakeValue(option.id, value, request);
  return state.result.complaint.empty();
}

bool Refuse(ParseState& state, std::string complaint) {
  state.result.action = RunAction::Refuse;
  state.result.complaint = std::move(complaint);
  return false;
}

// "--name", "--name=value" or "--prefix"; the value may be the next argument.
bool ParseLongOption(ParseState& state, const std::vector<std::string>& arguments, std::size_t& index) {
  const std::string_view argument = arguments[index];
  const std::size_t equals = argument.find('=');
  const std::string_view name = argument.substr(2, equals == std::string_view::npos ? std::string_view::npos : equals - 2);
  // An exact name first, then a prefix that only one option starts with.
  const OptionSpec* found = nullptr;
  std::string candidates;
  int prefixMatches = 0;
  for (const OptionSpec& option : kOptions) {
    if (option.longName == name) {
      found = &option;
      prefixMatches = 1;
      break;
    }
    if (!name.empty() && option.longName.starts_with(name)) {
      candidates += (candidates.empty() ? "--" : ", --") + std::string(option.longName);
      found = &option;
      ++prefixMatches;
    }
  }
  const std::string_view given = argument.substr(0, equals);
  if (prefixMatches > 1) return Refuse(state, "option " + Quoted(given) + " is ambiguous (" + candidates + ")");
  if (!found) return Refuse(state, "unknown option " + Quoted(given));
  const std::string spelled = "--" + std::string(found->longName);
  if (!found->takesValue) {
    if (equals != std::string_view::npos) return Refuse(state, "option " + spelled + " takes no value");
    return ApplyOption(state, *found, {});
  }
  if (equals != std::string_view::npos) return ApplyOption(state, *found, argument.substr(equals + 1));
  if (index + 1 >= arguments.size()) return Refuse(state, "option " + spelled + " needs a value");
  return ApplyOption(state, *found, arguments[++index]);
}

// "-k", "-kq", "-b8", "-b 8".
bool ParseShortOptions(ParseState& state, const std::vector<std::string>& arguments, std::size_t& index) {
  const std::string_view argument = arguments[index];
  for (std::size_t at = 1; at < argument.size(); ++at) {
    const OptionSpec* found = nullptr;
    for (const OptionSpec& option : kOptions) {
      if (option.shortName != 0 && option.shortName == argument[at]) found = &option;
    }
    if (!found) return Refuse(state, "unknown option " + Quoted(std::string{'-', argument[at]}));
    if (!found->takesValue) {
      if (!ApplyOption(state, *found, {})) return false;
      continue;
    }
    if (at + 1 < argument.size()) return ApplyOption(state, *found, argument.substr(at + 1));
    if (index + 1 >= arguments.size()) {
      return Refuse(state, "option -" + std::string(1, found->shortName) + " needs a value");
    }
    return ApplyOption(state, *found, arguments[++index]);
  }
  return true;
}

}  // namespace

std::string FileNameComplaint(const std::string& role, const std::string& name) {
  if (name.empty()) return "the " + role + " file name is empty";
  if (name.size() > static_cast<std::size_t>(kAnswerLengthLimit)) {
    return "the " + role + " file name is " + std::to_string(name.size()) +
           " bytes long; binslide reads at most 255";
  }
  for (const char c : name) {
    const auto code = static_cast<unsigned char>(c);
    if (code < 32) {
      return "the " + role + " file name holds the control character " + ByteText(code) +
             ", which binslide would not take as part of a name";
    }
    if (IsRefusedInFileName(code)) {
      return "the " + role + " file name holds " + Quoted(std::string(1, c)) +
             ", which binslide refuses in a file name";
    }
  }
  return "";
}

ParsedCommandLine ParseRunCommandLine(const std::vector<std::string>& arguments) {
  ParseState state;
  state.result.action = RunAction::Run;
  bool optionsEnded = false;
  for (std::size_t index = 0; index < arguments.size(); ++index) {
    const std::string& argument = arguments[index];
    bool goOn = true;
    if (optionsEnded || argument.size() < 2 || argument[0] != '-') {
      state.names.push_back(argument);  // "-" alone is a file name too
    } else if (argument == "--") {
      optionsEnded = true;
    } else if (argument[1] == '-') {
      goOn = ParseLongOption(state, arguments, index);
    } else {
      goOn = ParseShortOptions(state, arguments, index);
    }
    if (!goOn) {
      if (!state.result.complaint.empty()) state.result.action = RunAction::Refuse;
      return state.result;
    }
  }
  RunRequest& request = state.result.request;
  if (state.names.size() > 2) {
    Refuse(state, "one INPUT and one OUTPUT file name, not also " + Quoted(state.names[2]));
  } else if (state.names.size() < 2) {
    Refuse(state, state.names.empty() ? "the INPUT and OUTPUT file names are missing"
                                      : "the OUTPUT file name is missing");
  } else if (!state.shiftGiven) {
    Refuse(state, "--shift is required");
  } else {
    request.inputName = state.names[0];
    request.outputName = state.names[1];
    std::string complaint = FileNameComplaint("input", request.inputName);
    if (complaint.empty()) complaint = FileNameComplaint("output", request.outputName);
    if (!complaint.empty()) Refuse(state, complaint);
  }
  return state.result;
}

// ---------------------------------------------------------------- texts

std::string RunUsageText() {
  return "Usage: binslide-run [OPTION]... --shift S INPUT OUTPUT\n"
         "Move the spectrum of the raw sample file INPUT by S bins into OUTPUT,\n"
         "running binslide with scripted answers.\n"
         "\n"
         "  -b, --bits N       word length in bits: 2, 4, 8 or 16 (default 16)\n"
         "      --skip N       header bytes to skip, 0 to 1023 (default 0)\n"
         "  -k, --keep-header  copy the skipped header to the start of OUTPUT\n"
         "      --shift S      bins to move by, -2047 to 2047; negative moves down\n"
         "      --no-truncate  keep the bytes of an existing OUTPUT beyond the written part\n"
         "  -q, --quiet        no progress display on a terminal\n"
         "  -h, --help         show this help and exit\n"
         "  -V, --version      show the version and exit\n"
         "\n"
         "An existing OUTPUT is emptied first, unless it is INPUT itself, which is then\n"
         "processed in place. Exit status: 0 after a complete run, 1 when the run\n"
         "fails (binslide's report is shown), 2 for a bad command line.\n"
         "BINSLIDE_PROGRAM, when set, names the binslide to run.\n";
}

std::string RunVersionText() { return "binslide-run (Waveband Slider) 1.0\n"; }
