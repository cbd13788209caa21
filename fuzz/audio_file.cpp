// Fuzz target: what binslide-run does with whatever libsndfile hands back
// for a file's bytes: the look by content, the shape (channel and frame
// counts, codings, rates), the frames read chunk by chunk with their short
// reads, the split into channels of raw words and the join back, and the
// output written in the format the name asks for.
// The invariants: a file is raw, audio or refused, never a crash; no read
// gives more frames than asked; each channel gets exactly one word per frame
// read; the join of the split gives back every sample the words hold
// exactly; the output takes the frames; no descriptor is left open.
#include <dirent.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <source_location>
#include <string>
#include <vector>

#include "companion/audio_file.h"
#include "companion/channel_split.h"
#include "fuzz/fuzz_invariants.h"

namespace {

int FileHolding(const std::uint8_t* data, std::size_t size) {
  const int fd = ::memfd_create("audio", MFD_CLOEXEC);
  Require(fd >= 0);
  std::size_t done = 0;
  while (done < size) {
    const ssize_t n = ::write(fd, data + done, size - done);
    Require(n > 0);
    done += static_cast<std::size_t>(n);
  }
  return fd;
}

// The output names the job may meet, by the last byte of the input.
const char* const kOutputNames[] = {"out.wav", "out.flac", "out.aiff", "out.caf", "out.au", "-"};

void Exercise(const std::uint8_t* data, std::size_t size) {
  const int fd = FileHolding(data, size);
  AudioFile input;
  std::string reason;
  // The name gives the weak marks their chance too, by the first byte.
  const char* name = size > 0 && data[0] == 0xF0 ? "in.sds" : size > 0 && data[0] == 0x01 ? "in.snd" : "in.sf";
  const AudioProbe probe = ProbeAudioFile(fd, name, input, reason);
  if (probe == AudioProbe::Unreadable) Require(!reason.empty());
  if (probe != AudioProbe::Audio) {
    ::close(fd);
    return;
  }
  const AudioShape& shape = input.shape;
  // The job's own limits: it refuses the rest before reading a frame.
  if (shape.channels < 1 || shape.channels > 256 || shape.rate <= 0 || shape.frames <= 0) {
    CloseAudioFile(input, reason);
    ::close(fd);
    return;
  }
  const int wordBits = size > 0 && (data[size - 1] & 1) != 0 ? 8 : 16;
  const WordLayout layout = LayoutOf(shape, wordBits);
  const auto channels = static_cast<std::size_t>(shape.channels);
  std::vector<std::vector<std::uint8_t>> words(channels);
  InterleavedSamples samples;
  std::int64_t total = 0;
  std::uint64_t clipped = 0;
  for (int chunk = 0; chunk < 64; ++chunk) {
    const std::size_t asked = 1 + static_cast<std::size_t>(chunk * 37 % 500);
    const std::int64_t read = ReadAudioFrames(input, asked, samples, reason);
    if (read <= 0) break;
    Require(static_cast<std::size_t>(read) <= asked);
    for (auto& channel : words) channel.clear();
    SplitIntoChannels(samples, static_cast<std::size_t>(read), layout, words, clipped);
    for (const auto& channel : words) Require(channel.size() == static_cast<std::size_t>(read) * WordBytes(layout));
    std::vector<std::span<const std::uint8_t>> spans(words.begin(), words.end());
    InterleavedSamples joined;
    std::uint64_t joinClipped = 0;
    JoinChannels(spans, static_cast<std::size_t>(read), layout, joined, joinClipped);
    if (shape.exact && !shape.floating && wordBits >= shape.fileBits) {
      const std::size_t values = static_cast<std::size_t>(read) * channels;
      if (HoldsShorts(layout)) {
        Require(std::equal(samples.shorts.begin(), samples.shorts.begin() + static_cast<std::ptrdiff_t>(values),
                           joined.shorts.begin()));
      } else {
        Require(std::equal(samples.integers.begin(), samples.integers.begin() + static_cast<std::ptrdiff_t>(values),
                           joined.integers.begin()));
      }
      Require(joinClipped == 0);
    }
    total += read;
  }
  Require(total <= shape.frames);

  AudioShape outputShape;
  const char* outputName = kOutputNames[size > 1 ? data[size - 2] % std::size(kOutputNames) : 0];
  if (ChooseOutputShape(shape, "in", outputName, outputShape, reason)) {
    const int out = ::memfd_create("output", MFD_CLOEXEC);
    Require(out >= 0);
    AudioFile output;
    if (OpenAudioOutput(out, input, outputShape, output, reason)) {
      std::vector<std::vector<std::uint8_t>> silence(channels, std::vector<std::uint8_t>(64 * WordBytes(layout)));
      std::vector<std::span<const std::uint8_t>> spans(silence.begin(), silence.end());
      InterleavedSamples frames;
      std::uint64_t joinClipped = 0;
      JoinChannels(spans, 64, LayoutOf(outputShape, wordBits), frames, joinClipped);
      WriteAudioFrames(output, frames, 64, reason);
      CloseAudioFile(output, reason);
    }
    ::close(out);
  }
  CloseAudioFile(input, reason);
  ::close(fd);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const int descriptorsAtStart = OpenDescriptors();
  Exercise(data, size);
  Require(OpenDescriptors() == descriptorsAtStart);
  return 0;
}
