// Runs the built binslide program with its standard input fed from a byte
// string and its standard output captured: the redirected, scripted run;
// and runs another command (binslide-run) with both output streams captured.
#pragma once

#include <optional>
#include <string>
#include <vector>

struct ProgramResult {
  std::string output;  // everything written to standard output
  int exitStatus = -1; // -1 when the program did not exit normally
};

// How the child is started, beyond its input and environment.
struct ChildSetup {
  // A program started by root runs as user and group 65534, so that file
  // permissions apply to it as they do to a user.
  bool asOrdinaryUser = false;
  // 0 or more: the program's RLIMIT_FSIZE in bytes (as ulimit -f sets it).
  long fileSizeLimit = -1;
  // 0 or more: the program's RLIMIT_STACK in bytes (as ulimit -s sets it).
  long stackLimit = -1;
  // False: the environment is extraEnvironment alone (as env -i gives it),
  // so that nothing inherited takes its share of a small stack.
  bool inheritEnvironment = true;
};

// Starts the program in workingDirectory with standard input from `input`
// (closed at its end). extraEnvironment entries are "NAME=value"; NO87 and
// BINSLIDE_ENGINE are removed from the inherited environment unless given
// there.
ProgramResult RunProgramScripted(const std::string& input, const std::string& workingDirectory,
                                 const std::vector<std::string>& extraEnvironment = {},
                                 const ChildSetup& setup = {});

struct CommandResult {
  std::string output;  // standard output
  std::string errors;  // standard error
  int exitStatus = -1; // -1 when the command did not exit normally
};

struct CommandSetup {
  // Fed to the command's standard input through a pipe, closed at its end;
  // without it, standard input is /dev/null.
  std::optional<std::string> standardInput;
  // Started by root, the command runs as user and group 65534 (see
  // ChildSetup); arguments[0] must then be reachable by that user.
  bool asOrdinaryUser = false;
};

// Starts arguments[0] with the rest as its arguments in workingDirectory;
// the environment as for RunProgramScripted, but in the C locale (LC_ALL=C)
// unless extraEnvironment sets LC_ALL.
CommandResult RunCommand(const std::vector<std::string>& arguments, const std::string& workingDirectory,
                         const std::vector<std::string>& extraEnvironment = {}, const CommandSetup& setup = {});
