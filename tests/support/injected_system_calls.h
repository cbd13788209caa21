// The test build's own definitions of the program's system calls (those of
// runtime/system_calls.h), put in place of the real ones at link time. Without
// a plan every call goes straight to the system. While a plan is in force,
// every call is recorded, and the planned calls fail with a chosen errno,
// move only part of their bytes, make no progress, or are interrupted
// (EINTR) before they do anything.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

enum class SystemCall { Open, Create, Read, Write, Stat, Close, ConsoleWrite, ConsolePoll, Truncate, StreamRead };
const char* SystemCallName(SystemCall kind);
// The calls that work on files and streams, as opposed to the console's.
bool IsFileCall(SystemCall kind);

enum class InjectedEffect {
  Fail,        // -1 with errnoValue; a close still releases the descriptor, as Linux's does
  Interrupt,   // -1 with EINTR, the call not made (a close: made, as on Linux)
  Short,       // a transfer of more than one byte moves only the first half
  NoProgress,  // a transfer moves nothing and returns 0
};

struct FaultPlan {
  // Which calls are planned: those of this kind (any kind when empty), and of
  // them the callNumber-th (1-based), or every one when callNumber is 0.
  // Interrupting every call interrupts each call once: the call made again
  // right after it goes through.
  std::optional<SystemCall> kind;
  std::size_t callNumber = 0;
  InjectedEffect effect = InjectedEffect::Fail;
  int errnoValue = 0;
};

struct RecordedCall {
  SystemCall kind;
  int fd = -1;         // for Open and Create: the descriptor they gave, -1 if none
  std::string path;    // Open and Create
  off_t offset = 0;    // Read and Write
  std::string moved;   // the bytes Write and ConsoleWrite really wrote
  long result = 0;     // what the call returned
  int savedErrno = 0;  // errno when it failed
  bool planned = false;
};

// Plans take effect until StopInjecting, which returns the calls recorded.
// An empty list of plans records without changing anything.
void StartInjecting(std::vector<FaultPlan> plans);
std::vector<RecordedCall> StopInjecting();

// "close 4, open 2, ..." for a test's messages: how many calls of each kind.
std::string KindsOf(const std::vector<RecordedCall>& calls);
