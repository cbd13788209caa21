// binslide-run: runs binslide on one file from the command line, for scripts
// and batch jobs, with an exit status that tells a failed run from a good one.
#include <string>
#include <vector>

#include "companion/run_command.h"

int main(int argc, char** argv) { return RunCompanionCommand(std::vector<std::string>(argv + 1, argv + argc)); }
