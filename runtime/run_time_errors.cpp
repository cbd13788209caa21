// Error numbers to messages, failure locations, and the raising of the one
// exception type through which every ending of the program travels.
#include "runtime/run_time_errors.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <string_view>

namespace {

// Far more than an ending needs: the exception object is a few hundred bytes,
// the report line and a redrawn screen a few KiB.
constexpr std::size_t kEndingReserveBytes = 64 * 1024;

// The reserve is process-wide, as the new-handler that gives it back is.
struct EndingReserve {
  void* memory = nullptr;
  std::new_handler previousHandler = nullptr;
  bool handlerInstalled = false;
};
EndingReserve gEndingReserve;

void GiveReserveBack() {
  std::free(gEndingReserve.memory);
  gEndingReserve.memory = nullptr;
}

// operator new found no memory: the run ends with "Out of memory". The
// bad_alloc, and the ending it leads to, are allocated from the reserve just
// given back; retrying the request on it instead would leave nothing for them.
void OnMemoryExhausted() {
  GiveReserveBack();
  throw std::bad_alloc();
}

}  // namespace

bool ReserveMemoryForTheEnding() {
  if (gEndingReserve.memory == nullptr) gEndingReserve.memory = std::malloc(kEndingReserveBytes);
  if (gEndingReserve.memory == nullptr) return false;
  if (!gEndingReserve.handlerInstalled) {
    gEndingReserve.previousHandler = std::set_new_handler(OnMemoryExhausted);
    gEndingReserve.handlerInstalled = true;
  }
  return true;
}

void ReleaseMemoryForTheEnding() {
  GiveReserveBack();
  if (gEndingReserve.handlerInstalled) {
    std::set_new_handler(gEndingReserve.previousHandler);
    gEndingReserve.handlerInstalled = false;
  }
}

void RaiseRunTimeError(int number, std::source_location where) {
  GiveReserveBack();
  throw RunTimeError{EndingKind::Error, number, where};
}

void EndProgram(std::source_location where) {
  GiveReserveBack();
  throw RunTimeError{EndingKind::Normal, 0, where};
}

void EndOnBreak(std::source_location where) {
  GiveReserveBack();
  throw RunTimeError{EndingKind::Break, 0, where};
}

const char* ErrorMessage(int number) {
  for (const ErrorMessageRow& row : kErrorMessages) {
    if (row.number == number) return row.message;
  }
  return ErrorMessage(ErrorNumber::UnprintableError);
}

std::string FailureLocation(const std::source_location& where) {
  std::string_view file = where.file_name();
  if (auto slash = file.find_last_of('/'); slash != std::string_view::npos) file.remove_prefix(slash + 1);
  // FNV-1a folded to 16 bits: stable, and different for the program's files.
  std::uint32_t hash = 2166136261u;
  for (unsigned char c : file) hash = (hash ^ c) * 16777619u;
  const unsigned segment = (hash >> 16) ^ (hash & 0xFFFFu);
  const unsigned offset = where.line() & 0xFFFFu;
  char text[10];
  std::snprintf(text, sizeof text, "%04X:%04X", segment & 0xFFFFu, offset);
  return text;
}

std::string ReportLine(const RunTimeError& error) {
  std::string line = ErrorMessage(error.number);
  line += " in module BINSLIDE at address ";
  line += FailureLocation(error.where);
  return line;
}
