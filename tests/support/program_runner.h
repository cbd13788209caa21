// Runs the built binslide program with its standard input fed from a byte
// string and its standard output captured: the redirected, scripted run.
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
