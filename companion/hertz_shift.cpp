// The shift in hertz rounded to whole bins, and the line that tells it.
#include "companion/hertz_shift.h"

#include <cmath>
#include <cstdio>

namespace {
constexpr int kBlockSamples = 4096;
constexpr int kHighestBins = 2047;
}  // namespace

HertzShift BinsForHertz(double hertz, long rate) {
  HertzShift shift;
  // At 44100 frames per second, 200 Hz is 18.58 bins and becomes 19.
  const double bins = std::round(hertz * kBlockSamples / static_cast<double>(rate));
  // The negated test also refuses a NaN (0 Hz at rate 0), so the cast below only meets -2047 to
  // 2047.
  if (!(std::fabs(bins) <= kHighestBins)) {
    char limit[64];
    std::snprintf(limit, sizeof limit, "%.6g", kHighestBins * static_cast<double>(rate) / kBlockSamples);
    shift.complaint = std::string("--hz takes a shift within ") + limit + " Hz either way at " +
                      std::to_string(rate) + " Hz (2047 bins)";
    return shift;
  }
  shift.bins = static_cast<int>(bins);
  // Worked back from the rounded bins: 19 at 44100 give 204.565 Hz, not the 200 asked.
  shift.hertz = shift.bins * static_cast<double>(rate) / kBlockSamples;
  return shift;
}

std::string HertzShiftLine(const std::string& asked, const HertzShift& shift, long rate) {
  char line[160];
  // The parse limits the asked text to 64 characters, so the line fits; a longer one would be cut.
  std::snprintf(line, sizeof line, "--hz %s: %d bins of %.6g Hz at %ld Hz, a shift of %.6g Hz", asked.c_str(),
                shift.bins, static_cast<double>(rate) / kBlockSamples, rate, shift.hertz);
  return line;
}
