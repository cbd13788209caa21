// Numbered run-time errors and the ways the program ends.
// Every failure is fatal: RaiseRunTimeError throws one RunTimeError, carrying
// the error number and the call site, and the program's top catches it once,
// reports it and ends the run. EndProgram and EndOnBreak travel the same way,
// so nothing below the top ever exits the process itself.
#pragma once

#include <source_location>
#include <string>

namespace ErrorNumber {
constexpr int IllegalFunctionCall = 5;
constexpr int Overflow = 6;
constexpr int OutOfMemory = 7;
constexpr int DivisionByZero = 11;
constexpr int TypeMismatch = 13;
constexpr int OutOfStringSpace = 14;
constexpr int DeviceTimeout = 24;
constexpr int DeviceFault = 25;
constexpr int OutOfPaper = 27;
constexpr int BadFileNameOrNumber = 52;
constexpr int FileAlreadyOpen = 55;
constexpr int DeviceIOError = 57;
constexpr int DiskFull = 61;
constexpr int InputPastEndOfFile = 62;
constexpr int BadRecordNumber = 63;
constexpr int BadFileName = 64;
constexpr int TooManyFiles = 67;
constexpr int DeviceUnavailable = 68;
constexpr int PermissionDenied = 70;
constexpr int DiskNotReady = 71;
constexpr int DiskMediaError = 72;
constexpr int PathFileAccessError = 75;
constexpr int PathNotFound = 76;
constexpr int UnprintableError = 255;
}  // namespace ErrorNumber

// The message of every number above, one row each. A number without a row of
// its own is reported with the message of 255.
struct ErrorMessageRow {
  int number;
  const char* message;
};
inline constexpr ErrorMessageRow kErrorMessages[] = {
    {ErrorNumber::IllegalFunctionCall, "Illegal function call"},
    {ErrorNumber::Overflow,            "Overflow"},
    {ErrorNumber::OutOfMemory,         "Out of memory"},
    {ErrorNumber::DivisionByZero,      "Division by zero"},
    {ErrorNumber::TypeMismatch,        "Type mismatch"},
    {ErrorNumber::OutOfStringSpace,    "Out of string space"},
    {ErrorNumber::DeviceTimeout,       "Device timeout"},
    {ErrorNumber::DeviceFault,         "Device fault"},
    {ErrorNumber::OutOfPaper,          "Out of paper"},
    {ErrorNumber::BadFileNameOrNumber, "Bad file name or number"},
    {ErrorNumber::FileAlreadyOpen,     "File already open"},
    {ErrorNumber::DeviceIOError,       "Device I/O error"},
    {ErrorNumber::DiskFull,            "Disk full"},
    {ErrorNumber::InputPastEndOfFile,  "Input past end of file"},
    {ErrorNumber::BadRecordNumber,     "Bad record number"},
    {ErrorNumber::BadFileName,         "Bad file name"},
    {ErrorNumber::TooManyFiles,        "Too many files"},
    {ErrorNumber::DeviceUnavailable,   "Device unavailable"},
    {ErrorNumber::PermissionDenied,    "Permission denied"},
    {ErrorNumber::DiskNotReady,        "Disk not ready"},
    {ErrorNumber::DiskMediaError,      "Disk-media error"},
    {ErrorNumber::PathFileAccessError, "Path/File access error"},
    {ErrorNumber::PathNotFound,        "Path not found"},
    {ErrorNumber::UnprintableError,    "Unprintable error"},
};

// How the run ends. Only Error carries a meaningful number.
enum class EndingKind { Error, Break, Normal };

struct RunTimeError {
  EndingKind kind;
  int number;
  std::source_location where;
};

// Every ending gives back the memory reserved for it (below) before it is thrown.
[[noreturn]] void RaiseRunTimeError(int number,
                                    std::source_location where = std::source_location::current());

// The normal end, also taken when a redirected standard input runs dry under PollKey.
[[noreturn]] void EndProgram(std::source_location where = std::source_location::current());

// Ctrl+C or Ctrl+Break while an answer is typed.
[[noreturn]] void EndOnBreak(std::source_location where = std::source_location::current());

// Memory for the ending. Ending a run takes a little memory after any other
// allocation may have failed: the exception object that carries the ending
// (the C++ runtime's own emergency pool is taken before the program starts,
// so under a tight limit it may be missing) and the report. The program takes
// this reserve at start-up (false when even that fails, which is then the
// start-up failure "Out of memory") and a new-handler: the first allocation
// that fails gives the reserve back and throws std::bad_alloc, so the run ends
// with "Out of memory" instead of continuing on the reserve. Every ending
// gives the reserve back before it is thrown. ReleaseMemoryForTheEnding also
// puts the new-handler back as it was; both are idempotent.
bool ReserveMemoryForTheEnding();
void ReleaseMemoryForTheEnding();

// The message of an error number from the table above; "Unprintable error"
// for numbers without one.
const char* ErrorMessage(int number);

// The failure location as "SSSS:OOOO": a fixed numbering of call sites that is
// the same on every run and every build of the same source. The segment is
// derived from the source file's name (not its directory, so the clone's path
// does not matter) and the offset is the line number.
std::string FailureLocation(const std::source_location& where);

// The whole report line: message, " in module BINSLIDE at address ", location.
std::string ReportLine(const RunTimeError& error);
