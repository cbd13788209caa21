// The program from start-up to exit status, on the given descriptors, so tests
// can run it whole through pipes or a pseudo-terminal.
#pragma once

#include "spectral/engine_kind.h"

// no87Value is the environment's NO87 (nullptr when unset); engineKind is the
// engine chosen from the environment (ChooseEngine), which the processor runs.
int RunProgram(int inputFd, int outputFd, const char* no87Value, EngineKind engineKind);
