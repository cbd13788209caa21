// binslide-run on audio files, end to end: each channel's samples against
// binslide's raw run on that channel alone, the output's shape, the shift in
// hertz, standard input and output, and the refusals that leave an existing
// output alone. The files are made here through libsndfile.
#include <gtest/gtest.h>
#include <sndfile.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <regex>

#include "tests/support/program_runner.h"
#include "tests/support/scratch_files.h"
#include "tests/support/test_helpers.h"

namespace {

// Makes small sound files, runs binslide-run on them in a scratch directory and compares what it
// wrote with an expectation reached by another route. Sound carries samples between the steps:
// Tones fills one, WriteSound puts it in a file, and ReadSound loads the result. For the expected
// bytes, RawWords cuts one channel out as raw words and ShiftedAlone sends them through binslide
// with scripted answers, while BinLevel measures the tone without either program. The tests share
// no state: each has its own ScratchDirectory, and an input must be written and closed there
// before the run that names it.
struct Sound {
  int format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
  int channels = 1;
  int rate = 44100;
  // Top-aligned samples have one scale whatever the file's coding: a 16-bit sample of 1 is 65536
  // here, an 8-bit one 16777216. That is how libsndfile's int calls give and take them.
  std::vector<std::int32_t> samples;  // interleaved, in the top bits of each integer
};

// Anything not listed counts as 16 bits, floating point too, so this is only for formats whose
// samples are 8, 16 or 24-bit integers.
int BitsOf(int format) {
  switch (format & SF_FORMAT_SUBMASK) {
    case SF_FORMAT_PCM_S8: case SF_FORMAT_PCM_U8: return 8;
    case SF_FORMAT_PCM_24: return 24;
    default: return 16;
  }
}

// The ASSERT macros need a void function, and they leave only this helper: a caller goes on after
// a failure here, though the test is marked as failed.
void WriteSound(const std::string& name, const Sound& sound) {
  SF_INFO info {};
  info.format = sound.format;
  info.channels = sound.channels;
  info.samplerate = sound.rate;
  SNDFILE* file = sf_open(name.c_str(), SFM_WRITE, &info);
  ASSERT_NE(file, nullptr) << sf_strerror(nullptr);
  // The title is set before the first samples are written, so that it can go into the header. The
  // tests look for it again in the output.
  sf_set_string(file, SF_STR_TITLE, "a test tone");
  // sf_writef_int counts frames, not single samples. A Sound without samples gives 0 frames and so
  // a file with a header only, which the refusals use as empty.wav.
  const auto frames = static_cast<sf_count_t>(sound.samples.size() / static_cast<std::size_t>(sound.channels));
  ASSERT_EQ(sf_writef_int(file, sound.samples.data(), frames), frames);
  ASSERT_EQ(sf_close(file), 0);
}

// Returns a value, so it cannot use ASSERT: a file that does not open is recorded as a failure and
// gives a default Sound with no samples.
Sound ReadSound(const std::string& name, std::string* title = nullptr) {
  // libsndfile wants the format field zero before it opens a file for reading, unless the file is
  // headerless.
  SF_INFO info {};
  Sound sound;
  SNDFILE* file = sf_open(name.c_str(), SFM_READ, &info);
  EXPECT_NE(file, nullptr) << name << ": " << sf_strerror(nullptr);
  if (file == nullptr) return sound;
  sound.format = info.format;
  sound.channels = info.channels;
  sound.rate = info.samplerate;
  sound.samples.resize(static_cast<std::size_t>(info.frames * info.channels));
  EXPECT_EQ(sf_readf_int(file, sound.samples.data(), info.frames), info.frames);
  if (title != nullptr) {
    // The string belongs to the open file, so it is copied into title before sf_close. A file
    // without a title gives an empty one.
    const char* text = sf_get_string(file, SF_STR_TITLE);
    *title = text != nullptr ? text : "";
  }
  sf_close(file);
  return sound;
}

// Each channel a tone at a whole bin of its own (bin 40 + 25 c), at 40 % of
// full scale, the last block cut short.
Sound Tones(int format, int channels, std::size_t frames) {
  Sound sound;
  sound.format = format;
  sound.channels = channels;
  // Sets both the amplitude and the alignment, so the samples are exact in the file's coding and
  // nothing is rounded when they are written.
  const int bits = BitsOf(format);
  for (std::size_t frame = 0; frame < frames; ++frame) {
    for (int c = 0; c < channels; ++c) {
      // A whole number of periods fits in 4096 frames, so every full block holds the same wave and
      // its energy stays in one bin. Channel 0 has 40 periods to the block, channel 1 has 65,
      // channel 2 has 90: swapped channels would show.
      const double phase = 2 * M_PI * (40 + 25 * c) * static_cast<double>(frame) / 4096;
      const auto value = static_cast<std::int64_t>(std::lround(0.4 * std::sin(phase) * std::ldexp(1.0, bits - 1)));
      // Moves the value to the top bits: at 16 bits the peak is 0.4 * 32768, rounded to 13107, and
      // times 65536 it is 858980352, well inside 32 bits. At 24 bits the factor is 256.
      sound.samples.push_back(static_cast<std::int32_t>(value * (std::int64_t{1} << (32 - bits))));
    }
  }
  return sound;
}

// A channel as binslide's raw words of wordBits bits: the sample's top bits,
// the sign bit flipped.
std::vector<std::uint8_t> RawWords(const Sound& sound, int channel, int wordBits) {
  std::vector<std::uint8_t> words;
  // Walks one channel of the interleaved samples: it starts at the channel's own index and steps
  // by a whole frame.
  for (std::size_t at = static_cast<std::size_t>(channel); at < sound.samples.size();
       at += static_cast<std::size_t>(sound.channels)) {
    // The shift keeps the sign, and flipping the top bit of the word makes the range unsigned: at
    // 16 bits a sample of 0 becomes 0x8000, and -65536, which is the word -1, becomes 0x7FFF. Bits
    // above the word may stay set for negative samples, and the masks below drop them.
    const auto word = static_cast<std::uint32_t>(sound.samples[at] >> (32 - wordBits)) ^ (1u << (wordBits - 1));
    words.push_back(static_cast<std::uint8_t>(word & 0xFF));
    // The high byte goes second, so words are little-endian: silence is 00 80, the same two bytes
    // ShiftedAlone pads with.
    if (wordBits == 16) words.push_back(static_cast<std::uint8_t>((word >> 8) & 0xFF));
  }
  return words;
}

// binslide alone on one channel's raw words, padded with silence to whole
// blocks (the user guide's recipe for a clean end): its output cut to the
// channel's length.
std::vector<std::uint8_t> ShiftedAlone(const std::vector<std::uint8_t>& words, int wordBits, int shift) {
  // A directory of its own, so that in.raw and out.raw cannot meet files of the test that calls
  // this.
  ScratchDirectory alone;
  std::vector<std::uint8_t> padded = words;
  const std::size_t wordBytes = wordBits == 16 ? 2 : 1;
  // Each turn adds one whole word, so a 16-bit word is never split. 10000 words of 16 bits are
  // 20000 bytes and grow to 24576, three blocks of 8192. Words that fill their blocks already get
  // nothing added.
  while (padded.size() % (4096 * wordBytes) != 0) {
    if (wordBits == 16) padded.push_back(0x00);
    padded.push_back(0x80);
  }
  WriteWholeFile(alone.File("in.raw"), padded);
  // The answers in the order binslide asks: input name, word length, bytes to skip, output name,
  // whether to keep the header, and the shift. The n is a single key with no return after it, so
  // the shift follows it directly.
  const std::string answers = "in.raw\r" + std::to_string(wordBits) + "\r0\rout.raw\rn" + std::to_string(shift) + "\r.";
  EXPECT_EQ(RunProgramScripted(answers, alone.path).exitStatus, 0);
  std::vector<std::uint8_t> out = ReadWholeFile(alone.File("out.raw"));
  // Drops the part of the output that came from the padding, so the result lines up word for word
  // with the words given.
  out.resize(words.size());
  return out;
}

// The command runs inside the scratch directory, so arguments can be bare file names, and the
// messages the tests match hold those names and no path.
CommandResult RunIn(const ScratchDirectory& scratch, std::vector<std::string> arguments) {
  arguments.insert(arguments.begin(), BINSLIDE_RUN_BINARY);
  return RunCommand(arguments, scratch.path);
}

// Runs a line through bash, for pipes and redirections that RunCommand's argument list cannot
// express. Every RUN in the line stands for the program's path.
CommandResult Shell(const ScratchDirectory& scratch, const std::string& line) {
  std::string command = line;
  for (std::size_t at; (at = command.find("RUN")) != std::string::npos;) command.replace(at, 3, BINSLIDE_RUN_BINARY);
  return RunCommand({"/bin/bash", "-c", command}, scratch.path);
}

// How loud a whole bin is in a block of a channel of a file.
double BinLevel(const Sound& sound, int channel, int bin, std::size_t block = 0) {
  // Correlates the block with a cosine and a sine of the bin, a transform for one bin only. The
  // block must lie wholly inside the samples, as nothing here checks the index.
  double re = 0, im = 0;
  for (int j = 0; j < 4096; ++j) {
    const double value = sound.samples[(block * 4096 + static_cast<std::size_t>(j)) *
                                           static_cast<std::size_t>(sound.channels) +
                                       static_cast<std::size_t>(channel)];
    re += value * std::cos(2 * M_PI * bin * j / 4096);
    im += value * std::sin(2 * M_PI * bin * j / 4096);
  }
  // A sine of amplitude A sums to A * 2048 over 4096 points, and full scale is 2^31, so the result
  // is the amplitude as a part of full scale: a tone from Tones reads about 0.4 in its own bin,
  // whatever its phase.
  return std::hypot(re, im) / 2048 / 2147483648.0;
}

}  // namespace

TEST(AudioJob, EveryChannelIsTheRawRunOnThatChannelAloneInTheInputsShape) {
  struct Case {
    std::string what;
    int format;
    int channels;
    std::size_t frames;
    std::vector<std::string> options;  // before the names
    int shift;                         // the bins the options ask for
    std::string outputName = "out";    // with the input's extension unless it has its own
  };
  // The lengths matter: 8192 frames are exactly two blocks, where no padding is needed, and the
  // others end inside a block. Most have more than one channel, so that wrong interleaving would
  // show.
  const Case cases[] = {
      {"a 16-bit stereo WAV", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, 10000, {"--shift", "19"}, 19},
      {"--hz rounds to the bins it gives the same bytes as", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, 10000,
       {"--hz", "200"}, 19},  // 200 Hz at 44100 Hz: 18.58 bins
      {"an 8-bit mono WAV (unsigned samples)", SF_FORMAT_WAV | SF_FORMAT_PCM_U8, 1, 9000, {"--shift", "-30"}, -30},
      {"a 16-bit stereo FLAC", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 2, 8192, {"--shift", "100"}, 100},
      {"an 8-bit AIFF (signed samples), three channels", SF_FORMAT_AIFF | SF_FORMAT_PCM_S8, 3, 5000,
       {"--shift", "7"}, 7},
      {"a WAV written as FLAC by its name", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, 5000, {"--shift", "5"}, 5,
       "out.flac"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDirectory scratch;
    const std::string extension = (c.format & SF_FORMAT_TYPEMASK) == SF_FORMAT_WAV    ? ".wav"
                                  : (c.format & SF_FORMAT_TYPEMASK) == SF_FORMAT_FLAC ? ".flac"
                                                                                      : ".aiff";
    const std::string inputName = "in" + extension;
    // A name without a dot takes the input's extension. Only the last case brings its own, to
    // change the container.
    const std::string outputName = c.outputName.find('.') == std::string::npos ? c.outputName + extension
                                                                                : c.outputName;
    const Sound input = Tones(c.format, c.channels, c.frames);
    WriteSound(scratch.File(inputName), input);
    std::vector<std::string> arguments = c.options;
    arguments.insert(arguments.end(), {inputName, outputName});
    const CommandResult result = RunIn(scratch, arguments);
    ASSERT_EQ(result.exitStatus, 0) << result.errors;

    std::string title;
    const Sound output = ReadSound(scratch.File(outputName), &title);
    // A .flac name changes the container only: the sample coding must stay the input's, so a
    // 16-bit WAV becomes a 16-bit FLAC.
    const int expectedFormat = outputName.ends_with(".flac") ? (SF_FORMAT_FLAC | (c.format & SF_FORMAT_SUBMASK))
                                                             : c.format;
    EXPECT_EQ(output.format, expectedFormat);
    EXPECT_EQ(output.channels, c.channels);
    EXPECT_EQ(output.rate, input.rate);
    EXPECT_EQ(output.samples.size(), input.samples.size());  // the frame count: the padding cut
    EXPECT_EQ(title, "a test tone");
    const int bits = BitsOf(c.format);
    for (int channel = 0; channel < c.channels; ++channel) {
      SCOPED_TRACE("channel " + std::to_string(channel + 1));
      // Both sides are cut to the channel's frames and compared byte for byte. libsndfile gives
      // signed and unsigned 8-bit files as the same signed integers, so one RawWords serves both.
      EXPECT_EQ(RawWords(output, channel, bits), ShiftedAlone(RawWords(input, channel, bits), bits, c.shift));
      // And the tone has moved: loud where it went, quiet where it was.
      const int bin = 40 + 25 * channel;
      // The level is taken in block 0, which every case fills. The tone went in at 0.4, so 0.3
      // leaves room for rounding; with a shift of -30, channel 0 is looked for in bin 10.
      EXPECT_GT(BinLevel(output, channel, bin + c.shift), 0.3);
      EXPECT_LT(BinLevel(output, channel, bin), 0.01);
      // The frames of the last block, cut short, are no louder than the
      // tone: silence fills the block up, not binslide's zero bytes, the
      // most negative sample.
      std::int64_t loudest = 0;
      // The division rounds down to the start of the last, partial block: of 10000 frames, those
      // from 8192 on are looked at. With 8192 frames the loop does not run and the check below is
      // skipped.
      for (std::size_t frame = c.frames / 4096 * 4096; frame < c.frames; ++frame) {
        const auto value = output.samples[frame * static_cast<std::size_t>(c.channels) + static_cast<std::size_t>(channel)];
        // Widened to 64 bits before abs, because the most negative 32-bit sample has no positive
        // counterpart in 32 bits, and that sample is the one this looks for.
        loudest = std::max<std::int64_t>(loudest, std::abs(static_cast<std::int64_t>(value)));
      }
      if (c.frames % 4096 != 0) {
        // The most negative sample would measure 1.0 and the tone itself 0.4, so 0.6 tells them
        // apart.
        EXPECT_LT(static_cast<double>(loudest) / 2147483648.0, 0.6);
      }
    }
  }
}

TEST(AudioJob, TheMetadataLibsndfileCarriesIsKept) {
  ScratchDirectory scratch;
  {
    // Written by hand because WriteSound sets a title only. The block lets the same names serve
    // again for reading the output.
    SF_INFO info {};
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    info.channels = 1;
    info.samplerate = 8000;
    SNDFILE* file = sf_open(scratch.File("in.wav").c_str(), SFM_WRITE, &info);
    ASSERT_NE(file, nullptr);
    SF_BROADCAST_INFO broadcast {};
    std::strcpy(broadcast.description, "a broadcast description");
    std::strcpy(broadcast.originator, "the tests");
    // libsndfile takes the broadcast data and the cues only before the first samples are written,
    // as they go into the header ahead of them.
    ASSERT_EQ(sf_command(file, SFC_SET_BROADCAST_INFO, &broadcast, sizeof broadcast), SF_TRUE);
    SF_CUES cues {};
    cues.cue_count = 2;
    // The second and sixth values are the cue's frame, 100 here and 900 in the next, both inside
    // the 5000 frames. The checks at the end read the sixth, sample_offset.
    cues.cue_points[0] = {1, 100, {}, 0, 0, 100, {}};
    cues.cue_points[1] = {2, 900, {}, 0, 0, 900, {}};
    ASSERT_EQ(sf_command(file, SFC_SET_CUE, &cues, sizeof cues), SF_TRUE);
    sf_set_string(file, SF_STR_ARTIST, "an artist");
    const std::vector<short> samples(5000, 1000);
    ASSERT_EQ(sf_writef_short(file, samples.data(), 5000), 5000);
    sf_close(file);
  }
  ASSERT_EQ(RunIn(scratch, {"-q", "--shift", "3", "in.wav", "out.wav"}).exitStatus, 0);
  SF_INFO info {};
  SNDFILE* file = sf_open(scratch.File("out.wav").c_str(), SFM_READ, &info);
  ASSERT_NE(file, nullptr);
  SF_BROADCAST_INFO broadcast {};
  ASSERT_EQ(sf_command(file, SFC_GET_BROADCAST_INFO, &broadcast, sizeof broadcast), SF_TRUE);
  EXPECT_STREQ(broadcast.description, "a broadcast description");
  EXPECT_STREQ(broadcast.originator, "the tests");
  SF_CUES cues {};
  ASSERT_EQ(sf_command(file, SFC_GET_CUE, &cues, sizeof cues), SF_TRUE);
  ASSERT_EQ(cues.cue_count, 2u);
  EXPECT_EQ(cues.cue_points[0].sample_offset, 100u);
  EXPECT_EQ(cues.cue_points[1].sample_offset, 900u);
  const char* artist = sf_get_string(file, SF_STR_ARTIST);
  // EXPECT_STREQ takes a null pointer as unequal, so a lost artist fails the test and does not
  // crash it.
  EXPECT_STREQ(artist, "an artist");
  sf_close(file);
}

TEST(AudioJob, StandardInputAndOutputGiveTheBytesOfTheFiles) {
  ScratchDirectory scratch;
  WriteSound(scratch.File("in.wav"), Tones(SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, 6000));
  ASSERT_EQ(RunIn(scratch, {"--shift", "12", "in.wav", "out.wav"}).exitStatus, 0);
  // The run with named files is the reference; each line below must give the same whole file. A
  // pipe cannot be rewound, so equal bytes also mean that the header's sizes were right when they
  // were sent.
  const std::vector<std::uint8_t> expected = ReadWholeFile(scratch.File("out.wav"));
  const std::string lines[] = {
      "cat in.wav | RUN --shift 12 - piped.wav",
      "RUN --shift 12 - piped.wav < in.wav",
      "RUN --shift 12 in.wav - | cat > piped.wav",
      "cat in.wav | RUN --shift 12 - - > piped.wav",
  };
  for (const std::string& line : lines) {
    SCOPED_TRACE(line);
    const CommandResult result = Shell(scratch, line);
    // The status of a pipeline is that of its last command. In the line that ends in cat it is
    // cat's, and there the empty errors and the bytes have to speak for binslide-run.
    EXPECT_EQ(result.exitStatus, 0);
    EXPECT_EQ(result.errors, "");
    EXPECT_EQ(ReadWholeFile(scratch.File("piped.wav")), expected);
  }
}

TEST(AudioJob, ReductionsRoundToTheWordsAndWriteTheInputsCoding) {
  ScratchDirectory scratch;
  const Sound input = Tones(SF_FORMAT_WAV | SF_FORMAT_PCM_24, 2, 5000);
  WriteSound(scratch.File("in.wav"), input);
  // Said also with --quiet: it is about the samples, not the progress.
  const CommandResult result = RunIn(scratch, {"-q", "--bits", "16", "--shift", "9", "in.wav", "out.wav"});
  ASSERT_EQ(result.exitStatus, 0);
  EXPECT_TRUE(std::regex_match(result.errors,
                               std::regex("binslide-run: in.wav: 24-bit samples .* rounded to 16-bit words\n")))
      << result.errors;
  const Sound output = ReadSound(scratch.File("out.wav"));
  // The words are 16 bits, but the file is still written in the input's 24-bit coding.
  EXPECT_EQ(output.format, SF_FORMAT_WAV | SF_FORMAT_PCM_24);
  // The 24-bit tones rounded to 16 bits by hand, halves to even, as the raw input.
  Sound rounded = input;
  for (std::int32_t& sample : rounded.samples) {
    // Shifting by 16 places makes one 16-bit step equal to 1, and nearbyint sends halves to the
    // even neighbour in the default rounding mode: a sample of 98304 is 1.5 and becomes 2, and
    // 163840 is 2.5 and becomes 2 as well.
    const double value = std::nearbyint(std::ldexp(static_cast<double>(sample), -16));
    // The highest 24-bit sample would round up to 32768, which times 65536 no longer fits in 32
    // bits, so it is held at 32767. The negative end needs no limit: -32768 * 65536 just fits.
    sample = static_cast<std::int32_t>(std::min(value, 32767.0) * 65536);
  }
  for (int channel = 0; channel < 2; ++channel) {
    // RawWords takes the top 16 bits of each output sample, so the low 8 bits of the 24 are not
    // compared.
    EXPECT_EQ(RawWords(output, channel, 16), ShiftedAlone(RawWords(rounded, channel, 16), 16, 9));
  }
}

TEST(AudioJob, RefusalsLeaveAnExistingOutputAlone) {
  struct Case {
    std::string what;
    std::vector<std::string> arguments;
    int status;
    std::string errors;  // a pattern for all of standard error
  };
  // The ending of the messages about the command line, those with status 2. The brackets are
  // escaped because the expected texts are regular expressions.
  const std::string usage = " \\(see binslide-run --help\\)\n";
  // Status 1 stands for a file that cannot be read or written, 2 for options that do not go
  // together or are out of range, and 0 for the one case that only warns. The --hz limit is 2047 *
  // 44100 / 4096 = 22039.2 Hz; the 22050 Hz asked for would be 2048 bins, one too many.
  const Case cases[] = {
      {"24-bit samples without --bits", {"--shift", "1", "deep.wav", "out.wav"}, 1,
       "binslide-run: deep.wav: cannot read: WAV \\(Microsoft\\), Signed 24 bit PCM: binslide works in 8 or "
       "16-bit words; --bits 16 \\(or 8\\) rounds the 24-bit samples to them\n"},
      {"floating point without --bits", {"--shift", "1", "float.wav", "out.wav"}, 1,
       "binslide-run: float.wav: cannot read: .*32 bit float.*: binslide works in 8 or 16-bit words; --bits 16 "
       "\\(or 8\\) rounds the floating-point samples to them\n"},
      {"a broken RIFF header", {"--shift", "1", "broken.wav", "out.wav"}, 1,
       "binslide-run: broken.wav: cannot read: .+\n"},
      {"a header that says more than the file holds", {"--shift", "1", "cut.flac", "out.wav"}, 1,
       "binslide-run: cut.flac: cannot read: .+\n"},
      {"a WAV cut short: what is there, told", {"--shift", "1", "cut.wav", "cut-out.wav"}, 0,
       "binslide-run: cut.wav: the header gives more samples than the file holds; the [0-9]+ frames there are "
       "shifted\n"},
      {"more channels than binslide-run takes", {"--shift", "1", "ch300.wav", "out.wav"}, 1,
       "binslide-run: ch300.wav: cannot read: 300 channels, where binslide-run takes 1 to 256\n"},
      {"thousands of channels", {"--shift", "1", "ch3000.wav", "out.wav"}, 1,
       "binslide-run: ch3000.wav: cannot read: .+\n"},
      {"no frames", {"--shift", "1", "empty.wav", "out.wav"}, 1,
       "binslide-run: empty.wav: cannot read: no sample frames\n"},
      {"--skip with an audio file", {"--skip", "44", "--shift", "1", "in.wav", "out.wav"}, 2,
       "binslide-run: --skip and --keep-header are for raw files, and in.wav is an audio file \\(WAV "
       "\\(Microsoft\\), Signed 16 bit PCM\\); --raw reads it as raw words" + usage},
      {"--rate with an audio file", {"--hz", "10", "--rate", "8000", "in.wav", "out.wav"}, 2,
       "binslide-run: --rate is for a raw INPUT.*" + usage},
      {"--bits 4 with an audio file", {"--bits", "4", "--shift", "1", "in.wav", "out.wav"}, 2,
       "binslide-run: an audio file is split into 8 or 16-bit words.*" + usage},
      {"--hz beyond 2047 bins", {"--hz", "22050", "in.wav", "out.wav"}, 2,
       "binslide-run: --hz takes a shift within 22039.2 Hz either way at 44100 Hz \\(2047 bins\\)" + usage},
      {"--hz and --shift", {"--hz", "20", "--shift", "2", "in.wav", "out.wav"}, 2,
       "binslide-run: --shift and --hz both give the shift: give one of them" + usage},
      {"--hz on a raw file without --rate", {"--hz", "20", "in.raw", "out.wav"}, 2,
       "binslide-run: --hz with a raw INPUT needs its --rate" + usage},
      {"a format that cannot hold the channels", {"--shift", "1", "wide.wav", "out.flac"}, 1,
       "binslide-run: out.flac: cannot write: no sample coding of FLAC .* holds 10 channels at 44100 Hz\n"},
      {"an unwritable output folder", {"--shift", "1", "in.wav", "no/out.wav"}, 1,
       "binslide-run: no/out.wav: cannot create: No such file or directory\n"},
  };
  ScratchDirectory scratch;
  WriteSound(scratch.File("in.wav"), Tones(SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, 3000));
  // Ten channels are fine in a WAV but more than the eight a FLAC can hold, so this input can be
  // read and only the output has to be refused.
  WriteSound(scratch.File("wide.wav"), Tones(SF_FORMAT_WAV | SF_FORMAT_PCM_16, 10, 100));
  WriteSound(scratch.File("deep.wav"), Tones(SF_FORMAT_WAV | SF_FORMAT_PCM_24, 1, 3000));
  {
    SF_INFO info {};
    // WriteSound hands over integers and its callers here use integer codings, so the
    // floating-point file is made directly.
    info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    info.channels = 1;
    info.samplerate = 8000;
    SNDFILE* file = sf_open(scratch.File("float.wav").c_str(), SFM_WRITE, &info);
    ASSERT_NE(file, nullptr);
    const std::vector<float> silence(100, 0.0f);
    sf_writef_float(file, silence.data(), 100);
    sf_close(file);
  }
  WriteSound(scratch.File("empty.wav"), Sound{});
  // 16-bit WAV headers of many channels, with ten frames behind them.
  for (const std::uint32_t channels : {300u, 3000u}) {
    std::vector<std::uint8_t> wav;
    const auto put = [&](std::uint32_t value, int bytes) {
      for (int k = 0; k < bytes; ++k) wav.push_back(static_cast<std::uint8_t>(value >> (8 * k)));
    };
    const auto text = [&](const char* four) { wav.insert(wav.end(), four, four + 4); };
    // Ten frames of two bytes for each channel: 6000 bytes for 300 channels.
    const std::uint32_t dataBytes = 10 * 2 * channels;
    text("RIFF");
    // The RIFF size counts everything after itself: 4 bytes for WAVE, 24 for the format chunk with
    // its head, 8 for the head of the data chunk, then the data.
    put(36 + dataBytes, 4);
    text("WAVE");
    text("fmt ");
    for (const auto& [value, bytes] : {std::pair{16u, 4}, {1u, 2}, {channels, 2}, {8000u, 4}, {16000u * channels, 4},
                                       {2u * channels, 2}, {16u, 2}}) {
      // The fields in file order: the chunk's size, PCM, channels, sample rate, bytes per second,
      // bytes per frame and bits per sample. For 3000 channels a frame is 6000 bytes, which still
      // fits its two-byte field.
      put(value, bytes);
    }
    text("data");
    put(dataBytes, 4);
    wav.resize(wav.size() + dataBytes);
    WriteWholeFile(scratch.File("ch" + std::to_string(channels) + ".wav"), wav);
  }
  // RIFF and WAVE with a format chunk cut short and no data chunk.
  const std::string broken = std::string("RIFF\x24\x00\x00\x00WAVEfmt \x10\x00\x00\x00\x01\x00", 22);
  WriteWholeFile(scratch.File("broken.wav"), std::vector<std::uint8_t>(broken.begin(), broken.end()));
  WriteSound(scratch.File("whole.flac"), Tones(SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 2, 20000));
  std::vector<std::uint8_t> flac = ReadWholeFile(scratch.File("whole.flac"));
  // The FLAC header still announces 20000 frames, while half of the file's bytes are gone.
  flac.resize(flac.size() / 2);
  WriteWholeFile(scratch.File("cut.flac"), flac);
  WriteWholeFile(scratch.File("in.raw"), PseudoRandomBytes(3000, 3));
  std::vector<std::uint8_t> wav = ReadWholeFile(scratch.File("in.wav"));
  // in.wav holds 12000 bytes of samples, and a WAV header takes at least 44 bytes, so at most 1000
  // of its 3000 frames are left. The expected message accepts any count.
  wav.resize(44 + 4000);
  WriteWholeFile(scratch.File("cut.wav"), wav);
  const std::vector<std::uint8_t> stale(777, 0x5A);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Written anew before each case, so a run that touched out.wav cannot hide behind an earlier
    // one. These bytes are no audio file, so any output written over them would show.
    WriteWholeFile(scratch.File("out.wav"), stale);
    const CommandResult result = RunIn(scratch, c.arguments);
    EXPECT_EQ(result.exitStatus, c.status);
    // regex_match has to cover the whole of standard error, so an extra line of output fails the
    // case too.
    EXPECT_TRUE(std::regex_match(result.errors, std::regex(c.errors))) << result.errors;
    // The case with status 0 writes cut-out.wav and is not a refusal, so it is left out of these
    // checks.
    if (c.status != 0) {
      EXPECT_EQ(ReadWholeFile(scratch.File("out.wav")), stale);
      EXPECT_FALSE(std::filesystem::exists(scratch.File("out.flac")));
    }
  }
}

// A raw file is never shown to libsndfile's decoders (libmpg123 would talk
// about a file that begins as an MPEG frame does), and its bytes are what
// they always were; --raw reads an audio file as raw words.
TEST(AudioJob, RawFilesStayRawAndQuiet) {
  ScratchDirectory scratch;
  std::vector<std::uint8_t> looksLikeMpeg = {0xFF, 0xFB, 0x90, 0x64};
  // Each pair is one silent 16-bit word. With the four bytes at the start the file is 40004 bytes,
  // which does not fill whole blocks, so the end of a raw run is compared as well.
  for (int k = 0; k < 20000; ++k) looksLikeMpeg.insert(looksLikeMpeg.end(), {0x00, 0x80});
  WriteWholeFile(scratch.File("in.raw"), looksLikeMpeg);
  // libsndfile takes any file that begins with 01 04 for an MPC 2000 file,
  // and one with F0 7E .. 01 for a MIDI sample dump: raw words may.
  for (const auto& [name, start] : {std::pair{"mpc.raw", std::vector<std::uint8_t>{0x01, 0x04}},
                                    std::pair{"sds.raw", std::vector<std::uint8_t>{0xF0, 0x7E, 0x00, 0x01}}}) {
    std::vector<std::uint8_t> bytes = start;
    // Keep these arguments: other bytes after the same start might not be taken for a sample dump,
    // and the sds.raw case would then test nothing special.
    const std::vector<std::uint8_t> rest = PseudoRandomBytes(20000, 5);  // one that libsndfile reads as SDS
    bytes.insert(bytes.end(), rest.begin(), rest.end());
    WriteWholeFile(scratch.File(name), bytes);
  }
  WriteSound(scratch.File("in.wav"), Tones(SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1, 3000));
  struct Case {
    std::string line;
    std::string input;
    std::string answers;  // binslide's, for the same job on the same bytes
  };
  // The answers spell out what the options mean: without --bits the words have 16 bits, --skip 44
  // is the answer 44, and -k is y. 30 Hz at 8000 Hz is 30 * 4096 / 8000 = 15.36 bins, so binslide
  // is told 15.
  const Case cases[] = {
      {"RUN -q --shift 3 in.raw out.raw", "in.raw", "in.raw\r16\r0\rout.raw\rn3\r."},
      {"cat in.raw | RUN -q --shift 3 - - > out.raw", "in.raw", "in.raw\r16\r0\rout.raw\rn3\r."},
      {"RUN -q --shift 3 mpc.raw out.raw", "mpc.raw", "mpc.raw\r16\r0\rout.raw\rn3\r."},
      {"RUN -q --shift 3 sds.raw out.raw", "sds.raw", "sds.raw\r16\r0\rout.raw\rn3\r."},
      {"RUN -q --hz 30 --rate 8000 in.raw out.raw", "in.raw", "in.raw\r16\r0\rout.raw\rn15\r."},
      {"RUN -q --raw --skip 44 -k --shift 2 in.wav out.raw", "in.wav", "in.wav\r16\r44\rout.raw\ry2\r."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    const CommandResult result = Shell(scratch, c.line);
    EXPECT_EQ(result.exitStatus, 0);
    EXPECT_EQ(result.errors, "");
    // Both programs write out.raw, so binslide gets a directory of its own with a copy of the
    // input under the same name.
    ScratchDirectory alone;
    std::filesystem::copy_file(scratch.File(c.input), alone.File(c.input));
    ASSERT_EQ(RunProgramScripted(c.answers, alone.path).exitStatus, 0);
    // Compared whole, with no silence added and nothing cut, unlike the channels of audio files: a
    // raw job has to end just as binslide ends it.
    EXPECT_EQ(ReadWholeFile(scratch.File("out.raw")), ReadWholeFile(alone.File("out.raw")));
  }
  // Without --quiet the bins --hz chose are told.
  const CommandResult told = Shell(scratch, "RUN --hz 30 --rate 8000 in.raw out.raw 2>&1 >/dev/null");
  // The redirections send standard error to the captured output and then drop standard output, so
  // this is the message alone. A bin is 8000 / 4096 = 1.953125 Hz wide, and 15 of them are
  // 29.296875 Hz, both shown to six digits.
  EXPECT_EQ(told.output, "binslide-run: --hz 30: 15 bins of 1.95312 Hz at 8000 Hz, a shift of 29.2969 Hz\n");
}
