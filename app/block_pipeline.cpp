// The block loop and the closing lines of a run.
#include "app/block_pipeline.h"

#include "codec/engine_word_codec.h"
#include "codec/word_lengths.h"
#include "runtime/numeric_conversions.h"
#include "runtime/run_time_errors.h"

Int16 ProgressPercent(std::int64_t blockIndex, std::int64_t blockCount) {
  // The product is exact in 64 bits for any block count a file can have.
  return static_cast<Int16>((100 * blockIndex) / blockCount);
}

namespace {

void CopyHeader(const JobSettings& settings, FileChannels& files, BlockStorage& storage) {
  if (!settings.restoreHeader) return;  // the output's position stays at byte 1
  // Filled with blanks like the block buffer; the read overwrites every byte,
  // padding with zeros when the input is shorter than its header.
  storage.headerBuffer.assign(static_cast<std::size_t>(settings.firstDataPosition - 1), ' ');
  ReadBytes(files, settings.inputChannel, 1, storage.headerBuffer);
  WriteBytes(files, settings.outputChannel, 1, storage.headerBuffer);
}

void ProcessBlock(const JobSettings& settings, FileChannels& files, SpectrumBuffers& spectrum,
                  const TwiddleTables& tables, BlockEngine& engine, BlockStorage& storage) {
  ReadBytes(files, settings.inputChannel, std::nullopt, storage.blockBuffer);
  // Both encoders read only the real part, and the next block's forward
  // transform ignores the imaginary array: the decoder need not clear it,
  // and the transforms skip its zero input and the output that nothing reads.
  DecodeRealPartForEngine(KindOf(engine), settings.wordBits, storage.blockBuffer, spectrum);
  EngineForwardTransformOfWholeReal(engine, spectrum, LargestDecodedMagnitude(settings.wordBits), tables);
  EngineShiftAndInverseTransformToReal(engine, spectrum, settings.shift, tables);
  // An invalid operation or an overflow anywhere in the chain must not pass
  // silently into the output file.
  CheckFloatingPointFaults();
  EncodeBlockForEngine(KindOf(engine), settings.wordBits, spectrum, storage.blockBuffer);
  WriteBytes(files, settings.outputChannel, std::nullopt, storage.blockBuffer);
}

}  // namespace

void PrepareBlockFiles(const JobSettings& settings, FileChannels& files, BlockStorage& storage) {
  storage.blockBuffer.assign(static_cast<std::size_t>(settings.blockBytes), ' ');
  CopyHeader(settings, files, storage);
  SetPosition(files, settings.inputChannel, settings.firstDataPosition);
}

void ProcessAllBlocks(const JobSettings& settings, FileChannels& files, SpectrumBuffers& spectrum,
                      const TwiddleTables& tables, BlockEngine& engine, BlockStorage& storage,
                      const std::function<void(std::int64_t blockIndex)>& beforeBlock) {
  const std::int64_t lastBlock = settings.blockCount - 1;
  for (std::int64_t blockIndex = 0; blockIndex <= lastBlock; ++blockIndex) {
    beforeBlock(blockIndex);
    ProcessBlock(settings, files, spectrum, tables, engine, storage);
  }
}

void RunBlockPipeline(const JobSettings& settings, FileChannels& files, TextConsole& console,
                      SpectrumBuffers& spectrum, const TwiddleTables& tables, BlockEngine& engine,
                      BlockStorage& storage) {
  // A header that cannot be copied is reported right below the initializing
  // line, before anything of the processing is shown.
  PrepareBlockFiles(settings, files, storage);
  PrintLine(console, "");
  PrintLine(console, " Processing transform...");
  PrintLine(console, "");
  // Every block prints its progress line, but it is shown only when its number
  // changes: on a terminal a refresh per block cost more than the block's
  // reads and writes, and a redirected transcript gets the same bytes in one
  // write per percent. The terminal still gets a refresh now and then, so a
  // resize is redrawn soon. A failure shows the held line before its report.
  HoldChanges(console, true);
  Int16 shownPercent = -1;
  ProcessAllBlocks(settings, files, spectrum, tables, engine, storage, [&](std::int64_t blockIndex) {
    const Int16 percent = ProgressPercent(blockIndex, settings.blockCount);
    MoveCursor(console, std::nullopt, 1);
    PrintFormatted(console, " ###% completed", percent);
    if (percent != shownPercent) {
      ShowHeldChanges(console);
      shownPercent = percent;
    } else {
      ShowHeldChangesWhenDue(console);
    }
  });
  HoldChanges(console, false);
  CloseAll(files);
  MoveCursor(console, std::nullopt, 1);
  PrintLine(console, " 100% completed");
  PrintLine(console, "");
  PrintLine(console, "");
  PrintLine(console, " Press any key to exit...");
  WaitForKey(console);
  PrintLine(console, "");
  SetColors(console, 7, 0);
  ClearScreen(console);
  EndProgram();
}
