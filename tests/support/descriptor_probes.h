// What the fault sweeps look at around a run in the test's own process: how
// many descriptors are open, and everything a descriptor's file holds.
#pragma once

#include <string>

// The descriptors this process has open now (-1 without /proc).
int OpenDescriptorCount();
// The whole file behind fd, read from its start without moving its offset.
std::string ReadWholeDescriptor(int fd);
