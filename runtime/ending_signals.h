// The signals whose default action ends the process, in one place: those of
// signal(7) whose action is Term or Core, and every real-time signal. SIGKILL
// is left out, as nothing can catch it. Whatever gives something back before
// the process ends (the terminal, a child process) catches these, and
// tests/runtime/ending_signals_test.cpp holds the list against what the
// system really does with each signal left at its default.
#pragma once

#include <csignal>

inline constexpr int kFixedEndingSignals[] = {
    SIGHUP,  SIGINT,  SIGQUIT, SIGILL,  SIGTRAP, SIGABRT, SIGBUS,    SIGFPE,  SIGUSR1, SIGSEGV, SIGUSR2,
    SIGPIPE, SIGALRM, SIGTERM, SIGXCPU, SIGXFSZ, SIGVTALRM, SIGPROF, SIGIO,   SIGPWR,  SIGSYS,
#ifdef SIGSTKFLT
    SIGSTKFLT,
#endif
};

// The ones that report a fault of the process itself: a handler cannot
// pass them on or go on after them, only end the way they would.
inline bool IsFaultSignal(int signal) {
  return signal == SIGSEGV || signal == SIGBUS || signal == SIGFPE || signal == SIGILL || signal == SIGTRAP ||
         signal == SIGABRT || signal == SIGSYS;
}

// Calls each(signal) for every signal of the list, the real-time ones last
// (their numbers are known only at run time).
template <typename Each>
void ForEachEndingSignal(Each&& each) {
  for (const int signal : kFixedEndingSignals) each(signal);
  for (int signal = SIGRTMIN; signal <= SIGRTMAX; ++signal) each(signal);
}

inline bool IsEndingSignal(int signal) {
  bool ending = false;
  ForEachEndingSignal([&](int each) { ending = ending || each == signal; });
  return ending;
}
