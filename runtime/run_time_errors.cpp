// Error numbers to messages, failure locations, and the raising of the one
// exception type through which every ending of the program travels.
#include "runtime/run_time_errors.h"

#include <cstdint>
#include <cstdio>
#include <string_view>

void RaiseRunTimeError(int number, std::source_location where) {
  throw RunTimeError{EndingKind::Error, number, where};
}

void EndProgram(std::source_location where) {
  throw RunTimeError{EndingKind::Normal, 0, where};
}

void EndOnBreak(std::source_location where) {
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
