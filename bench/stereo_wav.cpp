// Makes the audio benchmark's input: two files of binslide's raw 16-bit
// words joined into a 16-bit stereo WAV, each word's sign bit flipped into
// the signed sample WAV holds, written by hand so that the benchmark's
// input does not come from the code it measures.
//
//   stereo_wav LEFT.raw RIGHT.raw RATE OUT.wav
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <vector>

namespace {

std::vector<unsigned char> ReadAll(const char* name) {
  std::ifstream in(name, std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "stereo_wav: %s: cannot read\n", name);
    std::exit(1);
  }
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void PutLittleEndian(std::vector<unsigned char>& out, std::uint32_t value, int bytes) {
  for (int k = 0; k < bytes; ++k) out.push_back(static_cast<unsigned char>(value >> (8 * k)));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: stereo_wav LEFT.raw RIGHT.raw RATE OUT.wav\n");
    return 2;
  }
  const std::vector<unsigned char> left = ReadAll(argv[1]);
  const std::vector<unsigned char> right = ReadAll(argv[2]);
  const auto rate = static_cast<std::uint32_t>(std::strtoul(argv[3], nullptr, 10));
  if (left.size() != right.size() || left.size() % 2 != 0) {
    std::fprintf(stderr, "stereo_wav: the two channels must hold the same whole number of words\n");
    return 1;
  }
  const auto dataBytes = static_cast<std::uint32_t>(2 * left.size());
  std::vector<unsigned char> wav;
  wav.reserve(44 + dataBytes);
  for (const char c : {'R', 'I', 'F', 'F'}) wav.push_back(static_cast<unsigned char>(c));
  PutLittleEndian(wav, 36 + dataBytes, 4);
  for (const char c : {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '}) wav.push_back(static_cast<unsigned char>(c));
  PutLittleEndian(wav, 16, 4);        // the format chunk's length
  PutLittleEndian(wav, 1, 2);         // integer PCM
  PutLittleEndian(wav, 2, 2);         // channels
  PutLittleEndian(wav, rate, 4);
  PutLittleEndian(wav, rate * 4, 4);  // bytes per second
  PutLittleEndian(wav, 4, 2);         // bytes per frame
  PutLittleEndian(wav, 16, 2);        // bits per sample
  for (const char c : {'d', 'a', 't', 'a'}) wav.push_back(static_cast<unsigned char>(c));
  PutLittleEndian(wav, dataBytes, 4);
  for (std::size_t at = 0; at < left.size(); at += 2) {
    wav.insert(wav.end(), {left[at], static_cast<unsigned char>(left[at + 1] ^ 0x80), right[at],
                           static_cast<unsigned char>(right[at + 1] ^ 0x80)});
  }
  std::ofstream out(argv[4], std::ios::binary);
  out.write(reinterpret_cast<const char*>(wav.data()), static_cast<std::streamsize>(wav.size()));
  return out ? 0 : 1;
}
