// The keyboard: waiting for bytes on the input descriptor with poll(), feeding
// a terminal's bytes to the key decoder with their arrival time, and handing
// out a redirected stream one byte per key.
#include "runtime/console/keyboard.h"

#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <limits>

namespace {

constexpr std::size_t kReadChunk = 256;

std::int64_t NowMilliseconds() {
  timespec now{};
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  return std::int64_t(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

// The shorter of two waits in milliseconds, where -1 means no limit.
int ShorterWait(int a, int b) {
  if (a < 0) return b;
  if (b < 0) return a;
  return a < b ? a : b;
}

enum class Arrival { Bytes, Nothing, End };

// Waits up to timeout milliseconds (-1: no limit) for the descriptor to be
// readable, then reads once what is there. A signal ends the wait early with
// Nothing; end of file, a hang-up (EIO) and any other failure are End.
Arrival AwaitBytes(int fd, int timeout, char* buffer, std::size_t size, std::size_t& got) {
  pollfd watch{fd, POLLIN, 0};
  const int ready = ::poll(&watch, 1, timeout);
  if (ready < 0) return errno == EINTR || errno == EAGAIN ? Arrival::Nothing : Arrival::End;
  if (ready == 0) return Arrival::Nothing;
  if (watch.revents & POLLNVAL) return Arrival::End;
  const ssize_t n = ::read(fd, buffer, size);
  if (n > 0) {
    got = static_cast<std::size_t>(n);
    return Arrival::Bytes;
  }
  if (n < 0 && (errno == EINTR || errno == EAGAIN)) return Arrival::Nothing;
  return Arrival::End;
}

// Whether the tty now marks a BREAK as FF 00 00 (and doubles a literal FF).
// Asked at every read, since the marks follow the settings in force when the
// bytes came in, and those are given back while the program is stopped.
bool TerminalMarksBreaks(int fd) {
  termios settings{};
  if (::tcgetattr(fd, &settings) != 0) return false;
  return (settings.c_iflag & PARMRK) != 0 && (settings.c_iflag & ISTRIP) == 0;
}

Key ReadStreamKey(Keyboard& keyboard, int waitMilliseconds) {
  if (keyboard.endOfInput) return Key{Key::Kind::EndOfInput, {}};
  char byte = 0;
  std::size_t got = 0;
  const std::int64_t deadline = NowMilliseconds() + (waitMilliseconds > 0 ? waitMilliseconds : 0);
  for (;;) {
    int timeout = waitMilliseconds;
    if (waitMilliseconds > 0) timeout = static_cast<int>(std::max<std::int64_t>(0, deadline - NowMilliseconds()));
    switch (AwaitBytes(keyboard.fd, timeout, &byte, 1, got)) {
      case Arrival::Bytes:
        return Key{Key::Kind::Code, std::string(1, byte)};
      case Arrival::End:
        keyboard.endOfInput = true;
        return Key{Key::Kind::EndOfInput, {}};
      case Arrival::Nothing:
        if (waitMilliseconds >= 0 && NowMilliseconds() >= deadline) return {};
        break;
    }
  }
}

Key ReadTerminalKey(Keyboard& keyboard, int waitMilliseconds) {
  const bool forever = waitMilliseconds < 0;
  const std::int64_t deadline = NowMilliseconds() + (forever ? 0 : waitMilliseconds);
  char buffer[kReadChunk];
  for (;;) {
    const std::int64_t now = NowMilliseconds();
    Key key = DecodeKey(keyboard.decoder, now);
    if (key.kind != Key::Kind::None) return key;
    if (keyboard.endOfInput) {
      // Nothing more can come: whatever is pending settles now.
      key = DecodeKey(keyboard.decoder, std::numeric_limits<std::int64_t>::max() / 2);
      return key.kind != Key::Kind::None ? key : Key{Key::Kind::EndOfInput, {}};
    }
    const int remaining = forever ? -1 : static_cast<int>(std::max<std::int64_t>(0, deadline - now));
    const int timeout = ShorterWait(remaining, MillisecondsUntilSettled(keyboard.decoder, now));
    std::size_t got = 0;
    switch (AwaitBytes(keyboard.fd, timeout, buffer, sizeof buffer, got)) {
      case Arrival::Bytes:
        keyboard.decoder.breakMarks = TerminalMarksBreaks(keyboard.fd);
        FeedKeyBytes(keyboard.decoder, std::string_view(buffer, got), NowMilliseconds());
        break;
      case Arrival::End:
        keyboard.endOfInput = true;
        break;
      case Arrival::Nothing:
        if (!forever && NowMilliseconds() >= deadline) return DecodeKey(keyboard.decoder, NowMilliseconds());
        break;
    }
  }
}

}  // namespace

void StartKeyboard(Keyboard& keyboard, int fd, bool isTerminal) {
  keyboard.fd = fd;
  keyboard.isTerminal = isTerminal;
  keyboard.endOfInput = false;
  ForgetPendingBytes(keyboard.decoder);
  if (isTerminal) ConfigureKeyDecoder(keyboard.decoder, std::getenv("TERM"), std::getenv("ESCDELAY"));
}

Key ReadKey(Keyboard& keyboard, int waitMilliseconds) {
  return keyboard.isTerminal ? ReadTerminalKey(keyboard, waitMilliseconds)
                             : ReadStreamKey(keyboard, waitMilliseconds);
}

void DiscardTypedKeys(Keyboard& keyboard) {
  if (!keyboard.isTerminal) return;
  ForgetPendingBytes(keyboard.decoder);
  if (::tcflush(keyboard.fd, TCIFLUSH) == 0) return;
  // Not a tty after all (a pipe standing in for one): drain what is there.
  char buffer[kReadChunk];
  std::size_t got = 0;
  while (!keyboard.endOfInput) {
    const Arrival arrival = AwaitBytes(keyboard.fd, 0, buffer, sizeof buffer, got);
    if (arrival == Arrival::End) keyboard.endOfInput = true;
    if (arrival != Arrival::Bytes) break;
  }
}
