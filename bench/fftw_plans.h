// The FFTW3f plans every FFTW peer in bench/ runs: a 4096-point complex
// transform forward and back for one thread, planned with FFTW_PATIENT, out
// of place (samples to spectrum and back), which measured faster here than
// in place. Patient planning takes seconds, so its wisdom is kept in one file
// in the build folder: the first caller that finds none plans patiently and
// saves the wisdom there, every later one loads it and plans in about a
// millisecond. BINSLIDE_FFTW_WISDOM in the environment names another file,
// so that a run made on a busy machine (a test of the whole-file script)
// leaves the build folder's plans, which figures are measured with, alone.
#pragma once

#include <fftw3.h>

inline constexpr int kFftwPoints = 4096;

// One complex element: FFTW's interleaved layout, two floats.
struct FftwElement {
  float re;
  float im;
};
static_assert(sizeof(FftwElement) == sizeof(fftwf_complex));

// The two arrays (kFftwPoints elements each, from fftwf_malloc) and the
// plans made for them: forward reads samples and writes spectrum, inverse
// reads spectrum and writes samples.
struct FftwPeer {
  FftwElement* samples = nullptr;
  FftwElement* spectrum = nullptr;
  fftwf_plan forward = nullptr;
  fftwf_plan inverse = nullptr;
  double planningMilliseconds = 0.0;  // loading or making the wisdom and both plans
  bool fromWisdom = false;            // false: planned patiently now, wisdom saved
};

// The wisdom file in the build folder that every FFTW peer shares, or the
// one BINSLIDE_FFTW_WISDOM names when it is set and not empty.
const char* FftwWisdomFile();

// Both arrays and both plans. When the wisdom file lacks the plans, says so
// on standard error under the caller's name (who), plans with FFTW_PATIENT
// and saves the wisdom. Planning overwrites the arrays, so fill them after.
// The plans are null when FFTW gives none.
FftwPeer CreateFftwPeer(const char* who);

void DestroyFftwPeer(FftwPeer& peer);
