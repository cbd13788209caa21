// The single place where a run ends, whichever way it ends.
#include "app/program_ending.h"

#include <cerrno>
#include <ctime>
#include <string>

#include "runtime/descriptor_writes.h"

namespace {

// A short pause before the key wait, so that a key still held down from
// typing the answer does not skip the message unread.
void PauseBeforeKeyWait() {
  timespec delay{0, 200 * 1000 * 1000};
  while (::nanosleep(&delay, &delay) != 0 && errno == EINTR) {
  }
}

// Any key ends the wait, even one without a code. NextKey keeps the screen
// shown meanwhile, so a resized or continued terminal is redrawn.
void WaitForAnyKey(TextConsole& console) { NextKey(console); }

}  // namespace

int FinishRun(TextConsole& console, FileChannels& files, const RunTimeError& ending) {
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

int ReportFatalError(int outputFd, FileChannels& files, std::string_view message) {
  std::string text = "\r\n";
  text += message;
  text += "\r\n";
  WriteAllBytes(outputFd, text.data(), text.size(), WhenFull::GiveUp);  // nowhere left to report a failure to
  CloseAllAtEnd(files);
  return 0;
}

void AnnounceSoftwareFloatingPoint(int outputFd, const char* no87Value) {
  if (no87Value == nullptr) return;
  std::string_view value = no87Value;
  while (!value.empty() && value.front() == ' ') value.remove_prefix(1);
  if (value.empty()) return;
  std::string text(value);
  text += "\r\n";
  WriteAllBytes(outputFd, text.data(), text.size(), WhenFull::GiveUp);  // nowhere left to report a failure to
}
