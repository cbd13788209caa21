// Loading or making the FFTW_PATIENT wisdom that the FFTW peers share, and
// planning from it.
#include "bench/fftw_plans.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>

namespace {

// Null plans are skipped and destroyed ones reset to null, so a second call on the same peer, as
// after a failed MakePlans, does nothing.
void DestroyPlans(FftwPeer& peer) {
  if (peer.forward != nullptr) fftwf_destroy_plan(peer.forward);
  if (peer.inverse != nullptr) fftwf_destroy_plan(peer.inverse);
  peer.forward = nullptr;
  peer.inverse = nullptr;
}

void MakePlans(FftwPeer& peer, unsigned flags) {
  auto* samples = reinterpret_cast<fftwf_complex*>(peer.samples);
  auto* spectrum = reinterpret_cast<fftwf_complex*>(peer.spectrum);
  peer.forward = fftwf_plan_dft_1d(kFftwPoints, samples, spectrum, FFTW_FORWARD, flags);
  peer.inverse = fftwf_plan_dft_1d(kFftwPoints, spectrum, samples, FFTW_BACKWARD, flags);
  // Both plans or neither: if one direction fails the other is dropped too, so callers need test
  // only forward.
  if (peer.forward == nullptr || peer.inverse == nullptr) DestroyPlans(peer);
}

}  // namespace

const char* FftwWisdomFile() {
  const char* chosen = std::getenv("BINSLIDE_FFTW_WISDOM");
  // A variable that is set but empty counts as unset.
  return chosen != nullptr && *chosen != '\0' ? chosen : BINSLIDE_FFTW_WISDOM_FILE;
}

FftwPeer CreateFftwPeer(const char* who) {
  FftwPeer peer;
  peer.samples = static_cast<FftwElement*>(fftwf_malloc(sizeof(FftwElement) * kFftwPoints));
  peer.spectrum = static_cast<FftwElement*>(fftwf_malloc(sizeof(FftwElement) * kFftwPoints));
  // The plans are still null here, so a failed allocation looks to the caller like a failed
  // planning; DestroyFftwPeer still has to release the array that was obtained.
  if (peer.samples == nullptr || peer.spectrum == nullptr) return peer;
  const auto start = std::chrono::steady_clock::now();
  // FFTW_WISDOM_ONLY gives a plan only when the wisdom holds it, so a stale
  // or foreign file falls through to patient planning.
  if (fftwf_import_wisdom_from_filename(FftwWisdomFile()) != 0) MakePlans(peer, FFTW_PATIENT | FFTW_WISDOM_ONLY);
  peer.fromWisdom = peer.forward != nullptr;
  if (!peer.fromWisdom) {
    std::fprintf(stderr, "%s: no FFTW_PATIENT plans in %s: planning patiently (a few seconds, once)\n", who,
                 FftwWisdomFile());
    MakePlans(peer, FFTW_PATIENT);
    if (peer.forward == nullptr) return peer;
  }
  // Taken before the export below, so the figure covers the import and planning but not the
  // saving.
  peer.planningMilliseconds =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  // A failed save is only reported: the plans in hand stay usable, and a later run without wisdom
  // plans patiently again.
  if (!peer.fromWisdom && fftwf_export_wisdom_to_filename(FftwWisdomFile()) == 0) {
    std::fprintf(stderr, "%s: cannot save the wisdom to %s\n", who, FftwWisdomFile());
  }
  return peer;
}

// Leaves every pointer null, while planningMilliseconds and fromWisdom keep their values.
void DestroyFftwPeer(FftwPeer& peer) {
  DestroyPlans(peer);
  fftwf_free(peer.spectrum);
  fftwf_free(peer.samples);
  peer.samples = nullptr;
  peer.spectrum = nullptr;
}
