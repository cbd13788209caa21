// binslide: moves the frequency content of a raw sample file by whole
// spectral bins. Takes no arguments; everything comes from the dialogue.
#include <cstdlib>
#include <unistd.h>

#include "app/program_entry.h"

int main() { return RunProgram(STDIN_FILENO, STDOUT_FILENO, std::getenv("NO87")); }
