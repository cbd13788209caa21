// A job on an audio file: the input told from a raw one by its content, the
// checks that refuse it before anything is written, every channel split
// into binslide's raw words and run through binslide on its own, and the
// channels joined into an output of the input's shape.
#pragma once

#include <string>
#include <vector>

#include "companion/command_line.h"

enum class AudioJobEnd {
  NotAudio,        // INPUT is raw words: the raw job runs, as without audio files
  Complete,
  Failed,          // exit 1, with the messages
  BadCommandLine,  // exit 2: options an audio INPUT does not take
};

struct AudioJobResult {
  AudioJobEnd end = AudioJobEnd::NotAudio;
  std::vector<std::string> messages;  // one line each, without the command's name
  bool brokenPipe = false;            // Complete or Failed: the output's reader has gone
  // NotAudio with standard input read to look at it: the raw job reads its
  // copy by this name (/proc/self/fd/N), kept open to the end.
  std::string rawInputName;
};

// Looks at INPUT (a regular file, or standard input, which is spooled first
// when it is a pipe or stands past its start) and, when it is an audio file
// libsndfile reads, runs the whole job: the shift in hertz resolved at the
// file's rate and told on standard error, every refusal decided before the
// output is opened, one run of `program` per channel with one progress
// display over all of them on progressFd (-1: none), and the output written
// only once every channel is done. Never called with --raw.
AudioJobResult RunAudioJob(const RunRequest& request, const std::string& program, int progressFd);
