// Fuzz target: the key decoder fed bytes with their arrival times, as a
// terminal would send them. The first byte chooses the terminal type and
// whether BREAK marks are on; then each byte below 0x40 lets time pass (4 ms
// per unit) and takes every key that is due, and each other byte feeds the
// next 1..16 bytes at the current time. Every key is a one-byte code or code
// 0 with a scan code (or a break, or a discarded sequence); nothing comes out
// unless bytes are consumed; and once the delay has passed, everything
// pending settles into keys and nothing is left.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <source_location>
#include <string_view>

#include "runtime/console/key_decoder.h"

namespace {

// A broken invariant: the line that found it, then a crash for the fuzzer.
void Require(bool condition, std::source_location where = std::source_location::current()) {
  if (condition) return;
  std::fprintf(stderr, "invariant broken at %s:%u\n", where.file_name(), unsigned(where.line()));
  std::abort();
}

void CheckKey(const Key& key) {
  Require(key.kind != Key::Kind::EndOfInput);
  if (key.kind == Key::Kind::Code) {
    Require(key.text.size() == 1 || (key.text.size() == 2 && key.text[0] == '\0'));
  } else {
    Require(key.text.empty());
  }
}

// Takes keys until the decoder gives none; each key consumes bytes.
void TakeDueKeys(KeyDecoder& decoder, std::int64_t now) {
  for (;;) {
    const std::size_t before = decoder.pending.size();
    const Key key = DecodeKey(decoder, now);
    if (key.kind == Key::Kind::None) {
      Require(decoder.pending.size() == before);
      // Nothing due: either nothing is pending or a prefix is still waiting.
      Require(before == 0 ? MillisecondsUntilSettled(decoder, now) == -1
                          : MillisecondsUntilSettled(decoder, now) > 0);
      return;
    }
    Require(decoder.pending.size() < before);
    CheckKey(key);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  KeyDecoder decoder;
  ConfigureKeyDecoder(decoder, (data[0] & 1) ? "linux" : "xterm-256color", (data[0] & 2) ? "0" : nullptr);
  decoder.breakMarks = (data[0] & 4) != 0;
  std::int64_t now = 1000;
  std::size_t at = 1;
  while (at < size) {
    const std::uint8_t control = data[at++];
    if (control < 0x40) {
      now += 4 * control;
      TakeDueKeys(decoder, now);
      continue;
    }
    const std::size_t length = std::min<std::size_t>((control & 0x0F) + 1, size - at);
    FeedKeyBytes(decoder, std::string_view(reinterpret_cast<const char*>(data + at), length), now);
    at += length;
  }
  TakeDueKeys(decoder, now);
  TakeDueKeys(decoder, now + decoder.escapeDelay + 1);
  Require(decoder.pending.empty());
  return 0;
}
