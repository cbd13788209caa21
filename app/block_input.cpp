// Reading the input's blocks ahead, and when it is safe to.
//
// The block loop reads block after block at the input channel's position,
// which moves by the bytes really read (so after a short read it stays at the
// end of the file), and writes each block at the output channel's position
// before reading the next. Reading n blocks in one call at position P gives
// the same bytes as those n reads one after the other, provided that
//   - only whole blocks are taken from it: a block cut short by the end of
//     the file, by a refused read, and every block after it, are read again
//     on their own at their moment, so the zeros past the end, the position
//     left at the end of the file, and any failure with its report are those
//     of the one-block read, raised after the same blocks were written;
//   - nothing writes to a block between the read ahead and the moment it is
//     handed out. Only the loop itself writes, and only when the output is
//     the input's own file (however named): the i blocks written before
//     block i (at P + i * blockBytes) is handed out lie at Q .. Q + i *
//     blockBytes, Q being the output's position. With Q <= P they end at or
//     before the start of block i; with Q >= P + n * blockBytes they start
//     beyond every block read ahead. In between they could land on a block
//     already read, so n is cut to what the distance allows, down to one
//     block per read. A write that only extends the file past its end does
//     not reach a whole block read ahead either: that block was there before.
// Blocks handed out from the read-ahead move the channel by exactly one
// block, as the one read of that whole block would.
#include "app/block_input.h"

#include <algorithm>

namespace {

// The most blocks that can be read ahead now without a later write landing
// on one of them before it is handed out.
std::size_t SafeBlocksAhead(const JobSettings& settings, FileChannels& files, std::size_t wanted) {
  if (!SameFile(files, settings.inputChannel, settings.outputChannel)) return wanted;
  const std::int64_t outputLead =
      ChannelPosition(files, settings.outputChannel) - ChannelPosition(files, settings.inputChannel);
  if (outputLead <= 0) return wanted;
  return std::min(wanted, static_cast<std::size_t>(outputLead / settings.blockBytes));
}

void FillReadAhead(const JobSettings& settings, FileChannels& files, BlockInput& input,
                   std::int64_t blocksLeft) {
  input.next = 0;
  input.ready = 0;
  const std::size_t blocks = std::min({input.blocksPerRead, static_cast<std::size_t>(blocksLeft),
                                       SafeBlocksAhead(settings, files, input.blocksPerRead)});
  if (blocks < 2) return;  // one block: the loop's own read does it
  const auto blockBytes = static_cast<std::size_t>(settings.blockBytes);
  const std::size_t arrived =
      ReadAhead(files, settings.inputChannel, std::span(input.readAhead).first(blocks * blockBytes));
  input.ready = arrived / blockBytes;
}

}  // namespace

void PrepareBlockInput(BlockInput& input, Int16 blockBytes, std::size_t blocksPerRead) {
  input.blocksPerRead = std::max<std::size_t>(blocksPerRead, 1);
  // One block per read needs no memory beyond the block buffer.
  input.readAhead.assign(input.blocksPerRead > 1 ? input.blocksPerRead * static_cast<std::size_t>(blockBytes) : 0,
                         0);
  input.next = 0;
  input.ready = 0;
  input.blocksReadAhead = 0;
}

std::span<const std::uint8_t> NextInputBlock(const JobSettings& settings, FileChannels& files,
                                             BlockInput& input, std::span<std::uint8_t> blockBuffer,
                                             std::int64_t blocksLeft) {
  if (input.ready == 0 && input.blocksPerRead > 1) FillReadAhead(settings, files, input, blocksLeft);
  if (input.ready > 0) {
    const auto blockBytes = static_cast<std::size_t>(settings.blockBytes);
    const std::span<const std::uint8_t> block = std::span(input.readAhead).subspan(input.next * blockBytes, blockBytes);
    ++input.next;
    --input.ready;
    ++input.blocksReadAhead;
    SetPosition(files, settings.inputChannel, ChannelPosition(files, settings.inputChannel) + settings.blockBytes);
    return block;
  }
  ReadBytes(files, settings.inputChannel, std::nullopt, blockBuffer);
  return blockBuffer;
}
