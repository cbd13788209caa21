// The word lengths in words.
#include "codec/word_lengths.h"

// Joins kWordLengths in table order, so a length added there appears here too.
std::string WordLengthList(std::string_view lastJoin) {
  std::string list;
  for (std::size_t i = 0; i < kWordLengths.size(); ++i) {
    // At i = 3 of 4, lastJoin replaces the comma and must bring its own spaces.
    if (i > 0) list += i + 1 == kWordLengths.size() ? lastJoin : std::string_view(", ");
    list += std::to_string(kWordLengths[i]);
  }
  return list;
}
