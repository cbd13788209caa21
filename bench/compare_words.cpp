// Compares two files of words of 2, 4, 8 or 16 bits (16 unless told), laid
// out as binslide lays them (the earlier word in the higher bits of a byte
// it shares, a 16-bit word least significant byte first), as the whole-file
// benchmark checks the FFTW3f loop's output against binslide's: the share of
// words and of bytes that are equal, and the largest difference between two
// words. A difference is taken around the circle of the word's 2^bits values,
// since both programs wrap a value beyond the range (a word one step above
// the top and one at the bottom differ by 1, not 2^bits - 1).
//
//   compare_words FILE_A FILE_B [WORD_BITS]
//
// Exit status 0 when both could be read and have the same length, else 1;
// 2 for a wrong call.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "codec/word_lengths.h"

namespace {

std::FILE* OpenOrFail(const char* name) {
  std::FILE* file = std::fopen(name, "rb");
  if (!file) {
    std::perror(name);
    std::exit(1);
  }
  return file;
}

// What the words of one stretch of both files add to the tally.
struct Tally {
  std::uint64_t words = 0;
  std::uint64_t equalWords = 0;
  unsigned largest = 0;
};

void CountWord(Tally& tally, unsigned wordA, unsigned wordB, unsigned values) {
  const unsigned apart = (wordA - wordB) & (values - 1);
  const unsigned difference = std::min(apart, values - apart);
  tally.largest = std::max(tally.largest, difference);
  tally.equalWords += difference == 0;
  ++tally.words;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3 && argc != 4) {
    std::fprintf(stderr, "usage: %s FILE_A FILE_B [WORD_BITS]\n", argv[0]);
    return 2;
  }
  char* end = nullptr;
  const long bitsAsked = argc == 4 ? std::strtol(argv[3], &end, 10) : 16;
  if ((argc == 4 && *end != '\0') || !IsWordLength(bitsAsked)) {
    std::fprintf(stderr, "compare_words: the word length must be 2, 4, 8 or 16 bits\n");
    return 2;
  }
  const int wordBits = static_cast<int>(bitsAsked);
  const unsigned values = 1u << wordBits;
  std::FILE* a = OpenOrFail(argv[1]);
  std::FILE* b = OpenOrFail(argv[2]);
  // An even size, so that a stretch never splits a 16-bit word.
  constexpr std::size_t kChunk = 1 << 16;
  static unsigned char bytesA[kChunk];
  static unsigned char bytesB[kChunk];
  std::uint64_t bytes = 0, equalBytes = 0;
  Tally tally;
  for (;;) {
    const std::size_t gotA = std::fread(bytesA, 1, kChunk, a);
    const std::size_t gotB = std::fread(bytesB, 1, kChunk, b);
    if (gotA != gotB) {
      std::fprintf(stderr, "compare_words: the files differ in length\n");
      return 1;
    }
    if (wordBits == 16 && gotA % 2 != 0) {
      std::fprintf(stderr, "compare_words: the files end in half a 16-bit word\n");
      return 1;
    }
    if (gotA == 0) break;
    if (wordBits == 16) {
      for (std::size_t i = 0; i < gotA; i += 2) {
        CountWord(tally, bytesA[i] | (unsigned(bytesA[i + 1]) << 8), bytesB[i] | (unsigned(bytesB[i + 1]) << 8),
                  values);
      }
    } else {
      for (std::size_t i = 0; i < gotA; ++i) {
        for (int high = 8 - wordBits; high >= 0; high -= wordBits) {
          CountWord(tally, (bytesA[i] >> high) & (values - 1), (bytesB[i] >> high) & (values - 1), values);
        }
      }
    }
    for (std::size_t i = 0; i < gotA; ++i) equalBytes += bytesA[i] == bytesB[i];
    bytes += gotA;
  }
  if (bytes == 0) {
    std::printf("both files are empty\n");
    return 0;
  }
  std::printf("%.4f %% of the words equal, %.4f %% of the bytes, largest difference %u of %u\n",
              100.0 * double(tally.equalWords) / double(tally.words), 100.0 * double(equalBytes) / double(bytes),
              tally.largest, values);
  return 0;
}
