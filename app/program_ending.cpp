// The single place where a run ends, whichever way it ends.
#include "app/program_ending.h"

#include <ctime>
#include <initializer_list>
#include <string>

#include "runtime/descriptor_writes.h"
#include "runtime/system_helpers.h"

namespace {

// A short pause before the key wait, so that a key still held down from
// typing the answer does not skip the message unread.
void PauseBeforeKeyWait() {
  timespec delay{0, 200 * 1000 * 1000};
  RetryOnInterrupt([&] { return ::nanosleep(&delay, &delay); });  // on with the time left
}

// Any key ends the wait, even one without a code. NextKey keeps the screen
// shown meanwhile, so a resized or continued terminal is redrawn.
void WaitForAnyKey(TextConsole& console) { NextKey(console); }

// The start-up report and the NO87 line run before the memory for the ending
// is reserved, or because it could not be, so they write their pieces as they
// are instead of building a text. A failed write has nowhere left to be
// reported to.
void WritePieces(int outputFd, std::initializer_list<std::string_view> pieces) {
  for (const std::string_view piece : pieces) WriteAllBytes(outputFd, piece.data(), piece.size(), WhenFull::GiveUp);
}

}  // namespace

int FinishRun(TextConsole& console, FileChannels& files, const RunTimeError& ending) {
  // What a failing block's progress line held back comes before the report.
  HoldChanges(console, false);
  switch (ending.kind) {
    case EndingKind::Error:
      WriteStreamText(console, "\r\n" + ReportLine(ending) + "\r\n");
      break;
    case EndingKind::Break:
      DiscardTypedKeys(console.keyboard);
      WriteStreamText(console, "*Break*");
      break;
    case EndingKind::Normal:
      break;
  }
  CloseAllAtEnd(files);
  const bool interactive = console.inputIsTerminal && console.outputIsTerminal;
  if (ending.kind != EndingKind::Normal && interactive) {
    WriteStreamText(console, "\r\nHit any key to return to system");
    PauseBeforeKeyWait();
    DiscardTypedKeys(console.keyboard);
    WaitForAnyKey(console);
    WriteStreamText(console, "\r\n");
  }
  StopConsole(console);
  return 0;
}

int ReportFatalError(int outputFd, std::string_view message) {
  WritePieces(outputFd, {"\r\n", message, "\r\n"});
  return 0;
}

int RefuseTerminal(int outputFd, const char* term) {
  // TERM is shown as it is set, but only in printable ASCII: its value must
  // not act on the terminal it names.
  std::string name = term != nullptr ? term : "";
  for (char& c : name) {
    if (c < 0x20 || c > 0x7E) c = '?';
  }
  WritePieces(outputFd, {"This terminal (TERM=", name, ") cannot show the screen: use binslide-run instead.\r\n"});
  return 1;
}

void AnnounceSoftwareFloatingPoint(int outputFd, const char* no87Value) {
  if (no87Value == nullptr) return;
  std::string_view value = no87Value;
  while (!value.empty() && value.front() == ' ') value.remove_prefix(1);
  if (value.empty()) return;
  WritePieces(outputFd, {value, "\r\n"});
}
