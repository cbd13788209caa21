// The user dialogue: the banner, the questions with their validation loops,
// the block size and count summary and the closing lines. Opens the input file
// as soon as its name is read and the output file as soon as its name is read.
#pragma once

#include "app/job_settings.h"
#include "runtime/console/text_console.h"
#include "runtime/file_channels.h"

// Fills every field of settings; both files are open when it returns.
void RunUserDialogue(TextConsole& console, FileChannels& files, JobSettings& settings);
