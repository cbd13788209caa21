// The shared test helpers that are not templates.
#include "tests/support/test_helpers.h"

#include <unistd.h>

#include <array>
#include <bit>
#include <cerrno>

#include "spectral/block_engine.h"

// Builds repeatable input bytes, hashes results and prepares text for comparison. Both byte makers
// depend only on their arguments, and the float hash feeds Fnv1a four bytes at a time, passing the
// running hash along.
std::vector<std::uint8_t> PseudoRandomBytes(std::size_t count, std::uint32_t seed) {
  PseudoRandom random{seed};
  std::vector<std::uint8_t> bytes(count);
  for (std::uint8_t& byte : bytes) byte = static_cast<std::uint8_t>(random.Next() >> 24);
  return bytes;
}

std::vector<std::uint8_t> SteppedBytes(std::size_t count, unsigned first) {
  std::vector<std::uint8_t> bytes(count);
  // The cast keeps the low eight bits: from first = 250 the bytes run 250, 1, 8.
  for (std::size_t i = 0; i < count; ++i) bytes[i] = static_cast<std::uint8_t>(first + i * 7);
  return bytes;
}

std::uint64_t Fnv1a(std::span<const std::uint8_t> bytes, std::uint64_t hash) {
  // The XOR comes before the multiplication; swapping them would give FNV-1 and change the pinned
  // hashes.
  for (const std::uint8_t byte : bytes) hash = (hash ^ byte) * 1099511628211ull;
  return hash;
}

std::uint64_t Fnv1aOfBits(std::span<const float> values, std::uint64_t hash) {
  for (const float value : values) {
    const std::uint32_t bits = std::bit_cast<std::uint32_t>(value);
    // 1.0f has the bits 0x3F800000 and is hashed as 00, 00, 80, 3F.
    const std::array<std::uint8_t, 4> bytes = {
        static_cast<std::uint8_t>(bits), static_cast<std::uint8_t>(bits >> 8),
        static_cast<std::uint8_t>(bits >> 16), static_cast<std::uint8_t>(bits >> 24)};
    hash = Fnv1a(bytes, hash);
  }
  return hash;
}

std::string DrainPipe(int fd) {
  std::string text;
  char buffer[4096];
  for (;;) {
    // On a blocking pipe this waits while any write end stays open, so the caller must close its
    // own first.
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n > 0) {
      text.append(buffer, static_cast<std::size_t>(n));
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      return text;  // the end, nothing more waiting (EAGAIN), or a hang-up (EIO on a pty)
    }
  }
}

std::string TrimRight(std::string text) {
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

std::string EngineTestName(EngineKind kind) {
  std::string name = EngineName(kind);
  // Shifts 'n' to 'N'; the name must start with a lowercase ASCII letter.
  name[0] = static_cast<char>(name[0] - 'a' + 'A');
  return name;
}
