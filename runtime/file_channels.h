// File channels: numbered, byte-addressed access to files. A file is opened
// on a channel number 1..255 and read and written as runs of bytes at 1-based
// positions, without buffering, measured and closed. Lengths and positions are
// 64-bit. Every failure raises a numbered run-time error at the caller's line.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <source_location>
#include <span>
#include <string>
#include <string_view>

#include "runtime/numeric_types.h"

constexpr int kHighestChannel = 255;

// The access the system granted when the channel was opened.
enum class Access { ReadWrite, WriteOnly, ReadOnly };

struct FileChannel {
  int fd = -1;
  Access access = Access::ReadWrite;
  std::int64_t position = 0;  // 0 names the first byte (1 at the interface)
  std::string name;           // exactly as the caller gave it
};

// Index = channel number; index 0 is never bound.
struct FileChannels {
  std::array<std::optional<FileChannel>, kHighestChannel + 1> channels;
};

// The smallest channel number from 1 upward that is free; 256 when all are
// bound, which OpenBinary then refuses.
Int16 LowestFreeChannel(const FileChannels& files);

// Binds the channel to the named file at position 1. The name is checked
// before anything is opened: empty -> 52; a wildcard (* ?), a control
// character, " + , ; < = > [ ] | -> 64; then the number: outside 1..255 -> 52,
// already bound -> 55. The file is opened read/write, or, when access is
// refused, write-only, or else read-only; it is never truncated. A missing
// file in an existing directory is created empty; a missing directory -> 76.
// A directory, or a loop of symbolic links -> 75. The other refusals map as
// the switches in file_channels.cpp say.
void OpenBinary(FileChannels& files, std::string_view name, int channel,
                std::source_location where = std::source_location::current());

// The file's current size in bytes; the position does not move.
// An unbound or out-of-range channel -> 52.
std::int64_t FileLength(FileChannels& files, int channel,
                        std::source_location where = std::source_location::current());

// Moves the channel to byte position (1-based); beyond the end is allowed.
// Position below 1 -> 63.
void SetPosition(FileChannels& files, int channel, std::int64_t position,
                 std::source_location where = std::source_location::current());

// Fills the buffer from the given position, or from the channel's own. Past
// the end of the file the rest of the buffer is set to 0, without an error;
// the position advances by the whole buffer either way. An explicit position below
// 1 -> 63, tested first; an empty buffer then changes nothing at all.
void ReadBytes(FileChannels& files, int channel, std::optional<std::int64_t> position,
               std::span<std::uint8_t> buffer,
               std::source_location where = std::source_location::current());

// Writes the whole buffer at the given position, or at the channel's own,
// extending the file as needed, and advances the position. An explicit
// position below 1 -> 63, tested first; an empty buffer then changes nothing.
// When the medium takes fewer bytes than asked, the channel's file is closed,
// the channel released, and the write fails with 61 "Disk full".
void WriteBytes(FileChannels& files, int channel, std::optional<std::int64_t> position,
                std::span<const std::uint8_t> buffer,
                std::source_location where = std::source_location::current());

// Closes every bound channel and frees its number. Every channel is released
// even when a close fails; the first refusal is raised afterwards.
void CloseAll(FileChannels& files, std::source_location where = std::source_location::current());
// The same without raising, for the run's ending: the run is already being
// reported and ended, so a failed close must not interrupt that. Every
// channel is released either way.
void CloseAllAtEnd(FileChannels& files);
