// Writing a run of bytes whole to a descriptor: the one place where partial
// writes and interrupted calls are looped over for the console, the terminal
// and the reports written before a console exists.
#pragma once

#include <cstddef>

// What to do when a non-blocking descriptor cannot take more bytes now.
enum class WhenFull {
  Wait,     // poll until it drains (a terminal someone else made non-blocking)
  GiveUp,   // drop the rest (a redirected output nobody reads)
};

// Writes every byte, going on after partial writes and EINTR. False when the
// descriptor refuses (a hung-up terminal, a closed pipe, a full disk) or, with
// GiveUp, is full; callers that write to the screen or the output stream drop
// the rest quietly. Async-signal-safe: only write and poll are called.
bool WriteAllBytes(int fd, const char* bytes, std::size_t length, WhenFull whenFull = WhenFull::Wait);
