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
  switch (number) {
    case 5: return "Illegal function call";
    case 6: return "Overflow";
    case 7: return "Out of memory";
    case 11: return "Division by zero";
    case 13: return "Type mismatch";
    case 14: return "Out of string space";
    case 24: return "Device timeout";
    case 25: return "Device fault";
    case 27: return "Out of paper";
    case 52: return "Bad file name or number";
    case 55: return "File already open";
    case 57: return "Device I/O error";
    case 61: return "Disk full";
    case 62: return "Input past end of file";
    case 63: return "Bad record number";
    case 64: return "Bad file name";
    case 67: return "Too many files";
    case 68: return "Device unavailable";
    case 70: return "Permission denied";
    case 71: return "Disk not ready";
    case 72: return "Disk-media error";
    case 75: return "Path/File access error";
    case 76: return "Path not found";
    default: return "Unprintable error";
  }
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
