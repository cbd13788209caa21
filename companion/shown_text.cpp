// Quoting of the user's text in binslide-run's messages.
#include "companion/shown_text.h"

#include <sys/resource.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "runtime/utf8_scan.h"

namespace {

// The length of the well-formed UTF-8 character at text[at] that is not a
// control character (C0, DEL or C1), or 0.
std::size_t PrintableSequenceAt(std::string_view text, std::size_t at) {
  const Utf8Character character = ScanUtf8(text.substr(at));
  if (character.status != Utf8Status::Complete) return 0;
  const char32_t c = character.codePoint;
  if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) return 0;
  return character.length;
}

void AppendEscaped(std::string& shown, unsigned char c) {
  switch (c) {
    case '\n': shown += "\\n"; return;
    case '\r': shown += "\\r"; return;
    case '\t': shown += "\\t"; return;
    case 0x1B: shown += "\\e"; return;
    default: break;
  }
  char hex[8];
  std::snprintf(hex, sizeof hex, "\\x%02X", c);
  shown += hex;
}

}  // namespace

std::string QuotedText(std::string_view text) {
  std::string shown = "'";
  for (std::size_t at = 0; at < text.size();) {
    if (text[at] == '\\' || text[at] == '\'') {
      shown.append(1, '\\').append(1, text[at++]);
      continue;
    }
    const std::size_t length = PrintableSequenceAt(text, at);
    if (length == 0) {
      AppendEscaped(shown, static_cast<unsigned char>(text[at++]));
      continue;
    }
    shown.append(text.substr(at, length));
    at += length;
  }
  shown += "'";
  return shown;
}

std::string ShownFileName(std::string_view name) {
  const std::string quoted = QuotedText(name);
  if (!name.empty() && quoted.size() == name.size() + 2) return std::string(name);
  return quoted;
}

std::string SystemReason(int error) {
  // A full file system is worded as binslide's own report words it, so that
  // one failure reads the same whichever route it took.
  std::string reason = error == ENOSPC ? "disk full" : std::strerror(error);
  rlimit limit {};
  if (error == EMFILE && ::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) {
    reason += " (ulimit -n is " + std::to_string(limit.rlim_cur) + ")";
  }
  return reason;
}
