// Runs the built binslide program with its standard input fed from a byte
// string and its standard output captured: the redirected, scripted run;
// and runs another command (binslide-run) with both output streams captured.
#pragma once

#include <string>
#include <vector>

struct ProgramResult {
  std::string output;  // everything written to standard output
  int exitStatus = -1; // -1 when the program did not exit normally
};

// Starts the program in workingDirectory with standard input from `input`
// (closed at its end). extraEnvironment entries are "NAME=value"; NO87 is
// removed from the inherited environment unless given there. With
// asOrdinaryUser a program started by root runs as user and group 65534, so
// that file permissions apply to it as they do to a user. A fileSizeLimit of
// 0 or more is the program's RLIMIT_FSIZE in bytes (as ulimit -f sets it).
ProgramResult RunProgramScripted(const std::string& input, const std::string& workingDirectory,
                                 const std::vector<std::string>& extraEnvironment = {},
                                 bool asOrdinaryUser = false, long fileSizeLimit = -1);

struct CommandResult {
  std::string output;  // standard output
  std::string errors;  // standard error
  int exitStatus = -1; // -1 when the command did not exit normally
};

// Starts arguments[0] with the rest as its arguments in workingDirectory,
// standard input from /dev/null; the environment as for RunProgramScripted.
CommandResult RunCommand(const std::vector<std::string>& arguments, const std::string& workingDirectory,
                         const std::vector<std::string>& extraEnvironment = {});
