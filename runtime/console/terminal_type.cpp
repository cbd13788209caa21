// Finding and reading a compiled terminfo entry: the folders searched, and the
// two capabilities read from it (max_colors and cursor_address).
// Divisions: the compiled entry; finding it; the lookup.
//
// A compiled entry is a header of six 16-bit little-endian numbers (magic,
// size of the names, number of booleans, of numbers, of string offsets, size
// of the string table), then those parts in that order, with one pad byte
// before the numbers when the names and booleans end on an odd byte. The
// magic 0432 gives 16-bit numbers, 01036 32-bit ones. Negative numbers and
// offsets mean absent (-1) or cancelled (-2). Every value is read byte by
// byte, so nothing depends on the machine's byte order.
#include "runtime/console/terminal_type.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

namespace {

// ---------------------------------------------------------------- the compiled entry

constexpr int kLegacyMagic = 0432;
constexpr int kWideNumbersMagic = 01036;
constexpr std::size_t kHeaderBytes = 12;
// The curses library refuses entries larger than this.
constexpr std::size_t kLargestEntry = 32768;
// Positions in the numbers and string sections, in the order of term.h.
constexpr std::size_t kMaxColours = 13;
constexpr std::size_t kCursorAddress = 10;

int Signed16(std::string_view bytes, std::size_t at) {
  const int value = static_cast<unsigned char>(bytes[at]) | static_cast<unsigned char>(bytes[at + 1]) << 8;
  return value >= 0x8000 ? value - 0x10000 : value;
}

long Signed32(std::string_view bytes, std::size_t at) {
  unsigned long value = 0;
  for (std::size_t i = 4; i-- > 0;) value = value << 8 | static_cast<unsigned char>(bytes[at + i]);
  return value >= 0x80000000UL ? static_cast<long>(value) - 0x100000000L : static_cast<long>(value);
}

// The two capabilities of a whole, well-formed entry; false for anything
// else (too short, a part that runs past the end, a string without its end).
bool ReadEntry(std::string_view bytes, TerminalType& type) {
  if (bytes.size() < kHeaderBytes) return false;
  const int magic = Signed16(bytes, 0);
  if (magic != kLegacyMagic && magic != kWideNumbersMagic) return false;
  const std::size_t numberBytes = magic == kLegacyMagic ? 2 : 4;
  const int namesSize = Signed16(bytes, 2), booleanCount = Signed16(bytes, 4), numberCount = Signed16(bytes, 6);
  const int stringCount = Signed16(bytes, 8), tableSize = Signed16(bytes, 10);
  if (namesSize < 0 || booleanCount < 0 || numberCount < 0 || stringCount < 0 || tableSize < 0) return false;

  std::size_t numbersAt = kHeaderBytes + std::size_t(namesSize) + std::size_t(booleanCount);
  numbersAt += numbersAt % 2;
  const std::size_t stringsAt = numbersAt + std::size_t(numberCount) * numberBytes;
  const std::size_t tableAt = stringsAt + std::size_t(stringCount) * 2;
  if (tableAt + std::size_t(tableSize) > bytes.size()) return false;
  const std::string_view table = bytes.substr(tableAt, std::size_t(tableSize));

  long colours = -1;
  if (std::size_t(numberCount) > kMaxColours) {
    const std::size_t at = numbersAt + kMaxColours * numberBytes;
    colours = numberBytes == 2 ? Signed16(bytes, at) : Signed32(bytes, at);
  }
  std::string_view cursorAddress;
  if (std::size_t(stringCount) > kCursorAddress) {
    const int offset = Signed16(bytes, stringsAt + kCursorAddress * 2);
    if (offset >= 0) {
      if (std::size_t(offset) >= table.size()) return false;
      const std::size_t end = table.find('\0', std::size_t(offset));
      if (end == std::string_view::npos) return false;
      cursorAddress = table.substr(std::size_t(offset), end - std::size_t(offset));
    }
  }
  type.described = true;
  type.colours = colours >= 8;
  // Esc [ or the one-byte CSI: the sequence the backend sends, whatever its parameters.
  type.placesCursor = cursorAddress.starts_with("\x1b[") || cursorAddress.starts_with("\x9b");
  return true;
}

// ---------------------------------------------------------------- finding it

// The whole file, or empty when it cannot be read or is too large to be an entry.
std::string ReadSmallFile(const std::string& path) {
  std::string bytes;
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return bytes;
  bytes.resize(kLargestEntry + 1);
  const std::size_t got = std::fread(bytes.data(), 1, bytes.size(), file);
  const bool failed = std::ferror(file) != 0;
  std::fclose(file);
  bytes.resize(failed || got > kLargestEntry ? 0 : got);
  return bytes;
}

// An entry in one folder: under the name's first character, as Linux keeps
// them, or under its code in two hexadecimal digits, as systems with file
// names that ignore case do.
bool ReadFromFolder(const std::string& folder, std::string_view term, TerminalType& type) {
  if (folder.empty()) return false;
  char hex[3];
  std::snprintf(hex, sizeof hex, "%02x", static_cast<unsigned char>(term[0]));
  for (const std::string& subfolder : {std::string(1, term[0]), std::string(hex)}) {
    const std::string bytes = ReadSmallFile(folder + "/" + subfolder + "/" + std::string(term));
    if (!bytes.empty()) return ReadEntry(bytes, type);
  }
  return false;
}

bool ReadFromSearchPath(std::string_view term, TerminalType& type) {
  const char* only = std::getenv("TERMINFO");
  if (only != nullptr && *only != '\0') return ReadFromFolder(only, term, type);
  const char* home = std::getenv("HOME");
  if (home != nullptr && *home != '\0' && ReadFromFolder(std::string(home) + "/.terminfo", term, type)) return true;
  if (const char* list = std::getenv("TERMINFO_DIRS"); list != nullptr) {
    std::string_view rest = list;
    for (;;) {
      const std::size_t colon = rest.find(':');
      const std::string_view folder = rest.substr(0, colon);
      // An empty entry stands for the system's own folder.
      if (ReadFromFolder(folder.empty() ? "/etc/terminfo" : std::string(folder), term, type)) return true;
      if (colon == std::string_view::npos) break;
      rest.remove_prefix(colon + 1);
    }
  }
  for (const char* folder : {"/etc/terminfo", "/lib/terminfo", "/usr/share/terminfo"}) {
    if (ReadFromFolder(folder, term, type)) return true;
  }
  return false;
}

// A name that can only be a file in the folder it is looked up in.
bool UsableName(std::string_view term) {
  return !term.empty() && term.size() < 256 && term.find('/') == std::string_view::npos && term[0] != '.';
}

}  // namespace

// ---------------------------------------------------------------- the lookup

TerminalType LookUpTerminalType(const char* term) {
  TerminalType type;
  if (term == nullptr || !UsableName(term)) return type;
  if (ReadFromSearchPath(term, type)) return type;
  type = TerminalType{};
  // Without a database (a container with none installed) the one name that
  // promises no cursor addressing is still known for what it is.
  if (std::strcmp(term, "dumb") == 0) type.placesCursor = false;
  return type;
}
