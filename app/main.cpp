// binslide: moves the frequency content of a raw sample file by whole
// spectral bins. Everything comes from the dialogue; the only arguments are
// --help and --version, which print and exit, as every tool of the kind does.
// The environment may name the engine (BINSLIDE_ENGINE); one the processor
// cannot run is refused here, before the terminal is touched.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

#include "app/program_entry.h"
#include "spectral/block_engine.h"

namespace {

constexpr char kHelp[] =
    "Usage: binslide\n"
    "Move the frequency content of a raw sample file up or down by whole FFT bins.\n"
    "\n"
    "binslide takes no arguments: it asks for the input file, the word length, the\n"
    "header bytes to skip, the output file and the shift on an 80x25 text screen,\n"
    "or reads the answers from standard input. For a command line, in scripts and\n"
    "batch jobs, use binslide-run (see binslide-run --help).\n"
    "\n"
    "      --help     show this help and exit\n"
    "      --version  show the version and exit\n";

constexpr char kVersion[] = "binslide (Waveband Slider) " BINSLIDE_VERSION "\n";

// One line: the command is the dialogue, and the command line is the companion's.
constexpr char kUsage[] = "Usage: binslide (takes no arguments; for a command line see binslide-run --help)\n";

// Exit statuses of the arguments: shown, could not be shown, refused (an
// engine the environment names and this processor cannot run, too).
constexpr int kShown = 0;
constexpr int kNotShown = 1;
constexpr int kRefused = 2;

int Show(const char* text) {
  std::fputs(text, stdout);
  return std::fflush(stdout) == 0 ? kShown : kNotShown;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc <= 1) {
    const char* no87 = std::getenv("NO87");
    const EngineChoice engine = ChooseEngine(no87 != nullptr, std::getenv("BINSLIDE_ENGINE"));
    if (!engine.refusal.empty()) {
      std::fprintf(stderr, "binslide: %s\n", engine.refusal.c_str());
      return kRefused;
    }
    return RunProgram(STDIN_FILENO, STDOUT_FILENO, no87, engine.kind);
  }
  if (argc == 2 && std::strcmp(argv[1], "--help") == 0) return Show(kHelp);
  if (argc == 2 && std::strcmp(argv[1], "--version") == 0) return Show(kVersion);
  std::fputs(kUsage, stderr);
  return kRefused;
}
