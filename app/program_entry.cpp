// Start-up, the run's state, the order of the run, and the one place where
// every ending of the run is caught and finished.
#include "app/program_entry.h"

#include <csignal>
#include <cstddef>
#include <cstdlib>
#include <memory>
#include <new>

#include "app/block_pipeline.h"
#include "app/job_settings.h"
#include "app/program_ending.h"
#include "app/user_dialogue.h"
#include "runtime/console/text_console.h"
#include "runtime/file_channels.h"
#include "runtime/numeric_conversions.h"
#include "runtime/run_time_errors.h"
#include "spectral/block_engine.h"
#include "spectral/spectrum_arrays.h"
#include "spectral/twiddle_tables.h"

namespace {

// Everything the run needs, created once and kept until the end. It lives on
// the heap, not in RunProgram's frame: the screen models and the channel table
// alone come to more than 20 KiB, and the program must run whole (and report
// its failures) under a stack limit as small as 16 KiB.
struct ProgramState {
  TextConsole console;
  FileChannels files;
  JobSettings settings;
  std::unique_ptr<SpectrumBuffers> spectrum;  // real, imag
  std::unique_ptr<TwiddleTables> tables;      // cosine, sine
  BlockEngine engine;
  BlockStorage storage;
};

// The run's state is taken with malloc and built in place, before the run's
// one catch: operator new, even its nothrow form, throws inside the C++ library
// when it fails, which aborts where no memory is left for the exception. The
// arrays (CreateArrays) use the nothrow form inside the catch, after the reserve.
struct ProgramStateRelease {
  void operator()(ProgramState* state) const {
    std::destroy_at(state);
    std::free(state);
  }
};
using OwnedProgramState = std::unique_ptr<ProgramState, ProgramStateRelease>;

// Null when the memory cannot be had. Its members allocate nothing yet.
OwnedProgramState CreateProgramState() {
  static_assert(alignof(ProgramState) <= alignof(std::max_align_t), "malloc's alignment must do");
  void* memory = std::malloc(sizeof(ProgramState));
  if (memory == nullptr) return nullptr;
  return OwnedProgramState(::new (memory) ProgramState{});
}

// The four arrays, all zero, in the order real, imag, cosine, sine.
void CreateArrays(ProgramState& state, EngineKind engineKind) {
  state.spectrum.reset(new (std::nothrow) SpectrumBuffers{});
  if (!state.spectrum) RaiseRunTimeError(ErrorNumber::OutOfMemory);
  state.tables.reset(new (std::nothrow) TwiddleTables{});
  if (!state.tables) RaiseRunTimeError(ErrorNumber::OutOfMemory);
  if (!CreateBlockEngine(state.engine, engineKind)) RaiseRunTimeError(ErrorNumber::OutOfMemory);
}

[[noreturn]] void Run(ProgramState& state, EngineKind engineKind) {
  CreateArrays(state, engineKind);
  RunUserDialogue(state.console, state.files, state.settings);
  FillTwiddleTables(kTransformPoints, state.tables->cosine, state.tables->sine);
  PrepareBlockEngine(state.engine, *state.tables);
  RunBlockPipeline(state.settings, state.files, state.console, *state.spectrum, *state.tables, state.engine,
                   state.storage);
}

// The run while the memory for its ending is held: the start-up failures, and
// the one place where every ending of the run is caught and finished.
int RunWithMemoryForTheEnding(ProgramState& state, int inputFd, int outputFd, EngineKind engineKind) {
  if (!ReserveMemoryForTheEnding()) return ReportFatalError(outputFd, "Out of memory");
  try {
    StartConsole(state.console, inputFd, outputFd);
    if (state.console.terminal.setupFailed) {
      StopConsole(state.console);
      return ReportFatalError(outputFd, "Error during run-time initialization");
    }
    if (state.console.terminal.cannotShowScreen) {
      StopConsole(state.console);
      return RefuseTerminal(outputFd, std::getenv("TERM"));
    }
    Run(state, engineKind);
  } catch (const RunTimeError& ending) {
    return FinishRun(state.console, state.files, ending);
  } catch (const std::bad_alloc&) {
    return FinishRun(state.console, state.files,
                     RunTimeError{EndingKind::Error, ErrorNumber::OutOfMemory, std::source_location::current()});
  }
}

}  // namespace

int RunProgram(int inputFd, int outputFd, const char* no87Value, EngineKind engineKind) {
  // A closed output pipe must not kill the run halfway through a block: the
  // console ignores failed writes and the files are unaffected.
  std::signal(SIGPIPE, SIG_IGN);
  // A file-size limit (ulimit -f) must not kill the run halfway through a
  // block with the terminal still raw: ignored, the write that meets the limit
  // fails with EFBIG instead, which ends the run with "Disk full" like any
  // other output that cannot grow.
  std::signal(SIGXFSZ, SIG_IGN);
  SetFloatingPointEnvironment();
  AnnounceSoftwareFloatingPoint(outputFd, no87Value);
  // Taken before the memory for the ending is reserved, with the same report
  // when it cannot be had.
  const OwnedProgramState state = CreateProgramState();
  if (!state) return ReportFatalError(outputFd, "Out of memory");
  const int status = RunWithMemoryForTheEnding(*state, inputFd, outputFd, engineKind);
  ReleaseMemoryForTheEnding();
  return status;
}
