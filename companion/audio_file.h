// Audio files through libsndfile: the one place that speaks to the library.
// It tells an audio input from a raw one by its content, reads and writes
// frames, carries the metadata the library knows from the input to the
// output, and picks an output's format by the extension of its name, as sox
// does. The rest of the companion sees only the shape of a file and its
// frames (channel_split.h), never the library's own records.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "companion/channel_split.h"

// libsndfile's open file with what was read of it, defined in audio_file.cpp.
struct AudioFileHandle;
struct AudioFileHandleRelease {
  void operator()(AudioFileHandle* handle) const;
};

// What an audio file is, as far as the companion needs to know.
struct AudioShape {
  int format = 0;           // the library's container and sample coding, kept for the output
  int channels = 0;
  std::int64_t frames = 0;
  int rate = 0;             // frames per second
  int fileBits = 16;        // integer samples: their bits (8, 16, 24 or 32); lossy codings count as 16
  bool floating = false;    // floating-point samples
  bool exact = false;       // 8 or 16-bit samples kept without loss: the words binslide holds
  std::string description;  // "WAV (Microsoft), Signed 16 bit PCM", for the messages
  bool shortOfItsHeader = false;  // the header gives more sample data than the file holds
};

struct AudioFile {
  std::unique_ptr<AudioFileHandle, AudioFileHandleRelease> handle;
  AudioShape shape;
};

enum class AudioProbe {
  Raw,         // no audio format the library reads: binslide's raw words
  Audio,       // open for reading in `file`
  Unreadable,  // claims an audio format the library refuses; `reason` says why
};

// Looks at the file on `fd` (a regular file, read from its start) by its
// content. Only a file whose first bytes carry the mark of a format the
// library reads (RIFF WAVE, FORM AIFF, fLaC, OggS, ...) is handed to the
// library, so that a raw file is never shown to its decoders, some of which
// talk on standard error (libmpg123 about an MPEG header it cannot find).
// The few marks that raw words can well begin with, and that the library
// takes a raw file for (MIDI sample dump, MPC 2000, IRCAM), count only in a
// file whose `name` has that format's extension (.sds, .snd, .sf). A file
// with a mark that the library refuses is Unreadable. The descriptor stays
// the caller's.
AudioProbe ProbeAudioFile(int fd, const std::string& name, AudioFile& file, std::string& reason);

// Reads up to `frames` frames into `samples` (shorts, integers or reals as
// shape says); the frames read, 0 at the end, -1 with `reason` on a failure.
std::int64_t ReadAudioFrames(AudioFile& file, std::size_t frames, InterleavedSamples& samples, std::string& reason);

// The shape of the output for an input: the input's own format, unless
// `outputName`'s extension names another container than the input name's
// (in.wav out.flac), which is then written with the input's sample coding
// where it takes it, else with the nearest one it takes. False with
// `reason` when no coding of that container holds the channels and rate.
bool ChooseOutputShape(const AudioShape& input, const std::string& inputName, const std::string& outputName,
                       AudioShape& output, std::string& reason);

// Opens `fd` (an empty regular file) for writing in `shape`, with the
// metadata of `input` that the output's format takes: the strings (title,
// artist, ...), the broadcast, cart and instrument chunks, the cue points
// and the channel map. The descriptor stays the caller's.
bool OpenAudioOutput(int fd, const AudioFile& input, const AudioShape& shape, AudioFile& output,
                     std::string& reason);

bool WriteAudioFrames(AudioFile& output, const InterleavedSamples& samples, std::size_t frames,
                      std::string& reason);

// Writes out what the library still holds (the header's lengths) and closes;
// what was read of an input's metadata stays, for an output opened later.
bool CloseAudioFile(AudioFile& file, std::string& reason);

// The layout of a shape's samples for the split and the join.
WordLayout LayoutOf(const AudioShape& shape, int wordBits);
