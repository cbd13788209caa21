// How a run ends: the report of a run-time error or a break, the closing of
// every file, the "Hit any key" pause on an interactive console, the terminal
// given back, and the exit status. The program's top calls FinishRun once, with
// the RunTimeError that ended the run (the normal end travels the same way).
#pragma once

#include <string_view>

#include "runtime/console/text_console.h"
#include "runtime/file_channels.h"
#include "runtime/run_time_errors.h"

// Writes the report for the way the run ended, closes all channels, pauses
// when both standard input and output are the terminal, restores the terminal
// and gives the exit status: 0 for every ending.
int FinishRun(TextConsole& console, FileChannels& files, const RunTimeError& ending);

// A failure while the program is still starting, before any file is open:
// CR LF, the message, CR LF on the output, no location and no pause. Exit
// status 0.
int ReportFatalError(int outputFd, std::string_view message);

// A terminal that cannot show the screen (TERM=dumb cannot place the cursor):
// one line saying so and naming the companion that runs a job without a
// screen, instead of escape sequences the terminal would print as text.
// Exit status 1: nothing was run.
int RefuseTerminal(int outputFd, const char* term);

// The start-up switch: when NO87 is set and, after leading blanks, not empty,
// its value is written on its own line. The arithmetic is the same either way.
void AnnounceSoftwareFloatingPoint(int outputFd, const char* no87Value);
