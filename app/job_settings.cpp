// The two settings derived from the dialogue's answers.
#include "app/job_settings.h"

#include "runtime/numeric_conversions.h"

Int16 BlockBytes(Int16 wordBits) {
  return Divide16(8192, Divide16(16, wordBits));
}

std::int64_t BlockCount(std::int64_t inputLength, Int16 blockBytes) {
  return inputLength / blockBytes + 1;
}
