// The block count derived from the dialogue's answers.
#include "app/job_settings.h"

std::int64_t BlockCount(std::int64_t inputLength, Int16 blockBytes) {
  return inputLength / blockBytes + 1;
}
