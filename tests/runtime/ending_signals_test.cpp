// The list of ending signals against the system itself: each signal, left at
// its default in a child process and raised there, ends the child exactly
// when the list holds it.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstring>

#include "runtime/ending_signals.h"

TEST(EndingSignals, AreTheSignalsWhoseDefaultEndsTheProcess) {
  int endingSeen = 0;
  for (int signal = 1; signal <= SIGRTMAX; ++signal) {
    // SIGKILL and SIGSTOP cannot be caught, and the numbers between the
    // classic signals and SIGRTMIN belong to the C library's threads.
    if (signal == SIGKILL || signal == SIGSTOP || (signal > SIGSYS && signal < SIGRTMIN)) continue;
    SCOPED_TRACE(std::to_string(signal) + " " + strsignal(signal));
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      const rlimit noCore{0, 0};
      ::setrlimit(RLIMIT_CORE, &noCore);
      std::signal(signal, SIG_DFL);
      sigset_t all;
      sigfillset(&all);
      ::sigprocmask(SIG_UNBLOCK, &all, nullptr);
      ::raise(signal);
      ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, WUNTRACED), child);
    if (WIFSTOPPED(status)) {  // a stop signal: stopped, not ended
      ::kill(child, SIGCONT);
      ASSERT_EQ(::waitpid(child, &status, 0), child);
    }
    const bool ended = WIFSIGNALED(status) && WTERMSIG(status) == signal;
    EXPECT_TRUE(ended || (WIFEXITED(status) && WEXITSTATUS(status) == 0)) << status;
    EXPECT_EQ(IsEndingSignal(signal), ended);
    endingSeen += ended;
  }
  // The classic ones of signal(7) and every real-time signal.
  EXPECT_GE(endingSeen, 20 + (SIGRTMAX - SIGRTMIN + 1));
}
