// Compares two files of 16-bit words (least significant byte first), as the
// whole-file benchmark checks the FFTW3f loop's output against binslide's:
// the share of words and of bytes that are equal, and the largest difference
// between two words. A difference is taken around the circle of 65536 values,
// since both programs wrap a value beyond the range (a word one step above
// the top and one at the bottom differ by 1, not 65535).
//
//   compare_words FILE_A FILE_B
//
// Exit status 0 when both could be read and have the same length, else 1.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

std::FILE* OpenOrFail(const char* name) {
  std::FILE* file = std::fopen(name, "rb");
  if (!file) {
    std::perror(name);
    std::exit(1);
  }
  return file;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s FILE_A FILE_B\n", argv[0]);
    return 2;
  }
  std::FILE* a = OpenOrFail(argv[1]);
  std::FILE* b = OpenOrFail(argv[2]);
  constexpr std::size_t kChunk = 1 << 16;
  static unsigned char bytesA[kChunk];
  static unsigned char bytesB[kChunk];
  std::uint64_t bytes = 0, equalBytes = 0, equalWords = 0;
  unsigned largest = 0;
  for (;;) {
    const std::size_t gotA = std::fread(bytesA, 1, kChunk, a);
    const std::size_t gotB = std::fread(bytesB, 1, kChunk, b);
    if (gotA != gotB || gotA % 2 != 0) {
      std::fprintf(stderr, "compare_words: the files differ in length\n");
      return 1;
    }
    if (gotA == 0) break;
    for (std::size_t i = 0; i < gotA; i += 2) {
      const unsigned wordA = bytesA[i] | (unsigned(bytesA[i + 1]) << 8);
      const unsigned wordB = bytesB[i] | (unsigned(bytesB[i + 1]) << 8);
      const unsigned apart = (wordA - wordB) & 0xFFFF;
      const unsigned difference = std::min(apart, 0x10000 - apart);
      largest = std::max(largest, difference);
      equalWords += difference == 0;
      equalBytes += (bytesA[i] == bytesB[i]) + (bytesA[i + 1] == bytesB[i + 1]);
    }
    bytes += gotA;
  }
  if (bytes == 0) {
    std::printf("both files are empty\n");
    return 0;
  }
  std::printf("%.4f %% of the words equal, %.4f %% of the bytes, largest difference %u of 65536\n",
              100.0 * double(equalWords) / double(bytes / 2), 100.0 * double(equalBytes) / double(bytes), largest);
  return 0;
}
