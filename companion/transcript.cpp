// The answer script, the transcript reader, and the messages about a run that
// did not complete.
// Divisions: the answers; the transcript; the failure messages.
#include "companion/transcript.h"

#include <sys/wait.h>

#include <algorithm>
#include <cctype>
#include <cstring>

#include "companion/run_files.h"
#include "companion/shown_text.h"

namespace {

// The transcript's lines that frame the dialogue and the block loop.
constexpr std::string_view kInputQuestion = " Input file: ";
constexpr std::string_view kOutputQuestion = " Output file: ";
constexpr std::string_view kShiftQuestion = " Input file frequency adjust (-2047 to 2047 Cycles Per Block): ";
constexpr std::string_view kLoopStart = "\r\n\r\n Processing transform...\r\n\r\n";
constexpr std::string_view kProgressMark = "% completed";
constexpr std::string_view kLastLineOfRun = " Press any key to exit...";
constexpr std::string_view kBreak = "*Break*";
constexpr std::string_view kReportPlace = " in module ";
// The reports of the block loop that only a write gives: the files were
// opened and checked before binslide started, so a read of the input is not
// refused, and only the output can run out of room.
constexpr std::string_view kWriteOnlyReports[] = {"Disk full", "Path/File access error", "Permission denied"};
// What is kept of the transcript once the loop runs: the progress figures
// come 15 bytes each, and a report line is short.
constexpr std::size_t kKeptTail = 1024;

}  // namespace

// ---------------------------------------------------------------- the answers

AnswerScript AnswerScriptFor(const RunRequest& request) {
  AnswerScript script;
  std::string& first = script.untilLastQuestion;
  first += HandedFileName(kProgramInputFd) + "\r";
  first += std::to_string(request.wordBits) + "\r";
  first += std::to_string(request.skip) + "\r";
  first += HandedFileName(kProgramOutputFd) + "\r";
  first += request.keepHeader ? "Y" : "N";
  script.fromLastQuestion = std::to_string(request.shift) + "\r";
  script.fromLastQuestion += ".";  // the key for "Press any key to exit..."
  return script;
}

// ---------------------------------------------------------------- the transcript

bool FeedTranscript(TranscriptReader& reader, std::string_view bytes) {
  reader.text.append(bytes);
  if (!reader.processing) {
    const std::size_t from = reader.scanFrom > kLoopStart.size() ? reader.scanFrom - kLoopStart.size() : 0;
    const std::size_t start = reader.text.find(kLoopStart, from);
    if (start == std::string::npos) {
      reader.scanFrom = reader.text.size();
      return false;
    }
    reader.processing = true;
    reader.scanFrom = start + kLoopStart.size();
  }
  // Each figure is " ###% completed": the digits stand right before the mark.
  bool changed = false;
  for (;;) {
    const std::size_t mark = reader.text.find(kProgressMark, reader.scanFrom);
    if (mark == std::string::npos) break;
    std::size_t digits = mark;
    while (digits > reader.scanFrom && reader.text[digits - 1] >= '0' && reader.text[digits - 1] <= '9') --digits;
    if (digits < mark && mark - digits <= 3) {
      const int percent = std::stoi(reader.text.substr(digits, mark - digits));
      changed = changed || percent != reader.percent;
      reader.percent = percent;
    }
    reader.scanFrom = mark + kProgressMark.size();
  }
  if (reader.text.size() > 4 * kKeptTail) {
    // Keep the tail, and never cut into a figure not yet scanned.
    const std::size_t cut = std::min(reader.text.size() - kKeptTail, reader.scanFrom);
    reader.text.erase(0, cut);
    reader.scanFrom -= cut;
  }
  return changed;
}

namespace {

// The last line of the transcript that is not empty, without its line end.
std::string_view LastLine(const std::string& text) {
  std::string_view rest = text;
  while (!rest.empty() && (rest.back() == '\r' || rest.back() == '\n')) rest.remove_suffix(1);
  const std::size_t end = rest.find_last_of("\r\n");
  return end == std::string_view::npos ? rest : rest.substr(end + 1);
}

}  // namespace

bool TranscriptAsksLastQuestion(const TranscriptReader& reader) {
  const std::size_t output = reader.text.find(kOutputQuestion);
  if (reader.processing) return true;
  return output != std::string::npos && reader.text.find(kShiftQuestion, output) != std::string::npos;
}

bool TranscriptShowsCompleteRun(const TranscriptReader& reader) {
  return reader.processing && LastLine(reader.text) == kLastLineOfRun;
}

std::string TranscriptReport(const TranscriptReader& reader) {
  std::string_view line = LastLine(reader.text);
  if (line.ends_with(kBreak)) line = kBreak;
  return std::string(line);
}

// ---------------------------------------------------------------- the failure messages

namespace {

// How far the run got, from the questions asked. The answers are
// binslide-run's own (the files as /proc/self/fd/N), so only a NO87 value,
// written on a line before the banner, could hold a question's text.
enum class Stage { Starting, Input, Output, Processing };

Stage StageOf(const TranscriptReader& reader) {
  if (reader.processing) return Stage::Processing;
  if (reader.text.find(kOutputQuestion) != std::string::npos) return Stage::Output;
  if (reader.text.find(kInputQuestion) != std::string::npos) return Stage::Input;
  return Stage::Starting;
}

// The report's message in the words of a reason: "Disk full in module
// BINSLIDE at address 0CF9:0032" gives "disk full", "Path/File access error"
// "path/file access error". A word without a small letter ("I/O") stays.
std::string ReasonOf(std::string_view report) {
  std::string reason(report.substr(0, report.find(kReportPlace)));
  std::size_t wordStart = 0;
  while (wordStart < reason.size()) {
    const std::size_t wordEnd = std::min(reason.find(' ', wordStart), reason.size());
    const auto begin = reason.begin() + static_cast<std::ptrdiff_t>(wordStart);
    const auto end = reason.begin() + static_cast<std::ptrdiff_t>(wordEnd);
    if (std::any_of(begin, end, [](char c) { return std::islower(static_cast<unsigned char>(c)) != 0; })) {
      std::transform(begin, end, begin, [](char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); });
    }
    wordStart = wordEnd + 1;
  }
  return reason;
}

std::string InputReadFailure(const RunNames& names, const std::string& reason) {
  if (!names.inputSpool.empty()) return names.inputSpool + ": cannot read the spool file: " + reason;
  return names.input + ": cannot read: " + reason;
}

std::string OutputWriteFailure(const RunNames& names, const std::string& reason) {
  if (!names.outputSpool.empty()) return names.outputSpool + ": cannot write the spool file: " + reason;
  return names.output + ": cannot write: " + reason;
}

}  // namespace

std::vector<std::string> FailureMessages(const TranscriptReader& reader, int waitStatus, const RunNames& names) {
  if (WIFSIGNALED(waitStatus)) {
    const int signal = WTERMSIG(waitStatus);
    return {names.input + ": cannot process: binslide was ended by signal " + std::to_string(signal) + " (" +
            strsignal(signal) + ")"};
  }
  const std::string report = TranscriptReport(reader);
  const bool exitedWell = WIFEXITED(waitStatus) && WEXITSTATUS(waitStatus) == 0;
  if (!exitedWell || report.empty() || report.ends_with(kProgressMark)) {
    std::string ending = "binslide ended";
    if (!exitedWell && WIFEXITED(waitStatus)) ending += " with status " + std::to_string(WEXITSTATUS(waitStatus));
    return {names.input + ": cannot process: " + ending + " before the run was complete"};
  }
  const std::string reason = ShownFileName(ReasonOf(report));
  std::string first;
  switch (StageOf(reader)) {
    case Stage::Starting: first = names.program + ": cannot start: " + reason; break;
    case Stage::Input: first = InputReadFailure(names, reason); break;
    case Stage::Output: first = OutputWriteFailure(names, reason); break;
    case Stage::Processing: {
      const bool writing = std::any_of(std::begin(kWriteOnlyReports), std::end(kWriteOnlyReports),
                                       [&](std::string_view message) { return report.starts_with(message); });
      first = writing ? OutputWriteFailure(names, reason) : names.input + ": cannot process: " + reason;
      break;
    }
  }
  return {first, "binslide's report: " + ShownFileName(report)};
}
