// A shift asked in hertz (--hz) as the whole bins binslide moves by: one bin
// of a 4096-sample block is rate / 4096 Hz wide.
#pragma once

#include <string>

struct HertzShift {
  int bins = 0;
  double hertz = 0;      // what the bins mean exactly: bins × rate / 4096
  std::string complaint; // not empty: the shift is out of binslide's range
};

// The nearest whole number of bins (halves away from zero) to `hertz` at
// `rate` frames per second, -2047 to 2047.
HertzShift BinsForHertz(double hertz, long rate);

// The line told on standard error: what was asked and what it became.
std::string HertzShiftLine(const std::string& asked, const HertzShift& shift, long rate);
