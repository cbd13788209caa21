// Every row of the file channels' errno mapping, produced by making the
// system call fail for real through the injected system calls: the run-time
// error each errno gives, with its message, for each kind of call; interrupted
// calls made again; and the access fallback driven by refused opens.
#include <gtest/gtest.h>

#include <fcntl.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "runtime/file_channels.h"
#include "runtime/run_time_errors.h"
#include "tests/support/injected_system_calls.h"
#include "tests/support/scratch_files.h"
#include "tests/support/test_helpers.h"

namespace {

struct Row {
  int errnoValue;
  int number;
  const char* message;
};

// The report number and message the action ended with under the plans, or
// {0, ""} when it did not end the run.
std::pair<int, std::string> Outcome(const std::vector<FaultPlan>& plans, const std::function<void()>& action) {
  StartInjecting(plans);
  const std::optional<RunTimeError> ending = EndingRaisedBy(action);
  StopInjecting();
  if (!ending) return {0, ""};
  const std::string line = ReportLine(*ending);
  return {ending->number, line.substr(0, line.find(" in module BINSLIDE at address "))};
}

FaultPlan Every(SystemCall kind, int errnoValue) { return {kind, 0, InjectedEffect::Fail, errnoValue}; }
FaultPlan First(SystemCall kind, int errnoValue) { return {kind, 1, InjectedEffect::Fail, errnoValue}; }

std::string Describe(SystemCall kind, int errnoValue) {
  return std::string(SystemCallName(kind)) + " failing with " + strerrorname_np(errnoValue);
}

struct ChannelErrno : ::testing::Test {
  ScratchDirectory scratch;
  FileChannels files;
  std::string existing = scratch.File("existing.raw");
  std::string missing = scratch.File("missing.raw");
  void SetUp() override { WriteWholeFile(existing, std::vector<std::uint8_t>(100, 7)); }
  void TearDown() override { CloseAllAtEnd(files); }
};

}  // namespace

TEST_F(ChannelErrno, OpeningAnExistingFile) {
  // Every attempt (read/write, write-only, read-only) is refused the same way.
  const Row rows[] = {
      {EACCES, 75, "Path/File access error"}, {EPERM, 75, "Path/File access error"},
      {EROFS, 75, "Path/File access error"},  {EISDIR, 75, "Path/File access error"},
      {ETXTBSY, 70, "Permission denied"},     {EBUSY, 70, "Permission denied"},
      {EAGAIN, 70, "Permission denied"},      {ENOENT, 75, "Path/File access error"},
      {ENOTDIR, 76, "Path not found"},        {ENAMETOOLONG, 76, "Path not found"},
      {ELOOP, 75, "Path/File access error"},  {EMFILE, 67, "Too many files"},
      {ENFILE, 67, "Too many files"},         {ENXIO, 68, "Device unavailable"},
      {ENODEV, 68, "Device unavailable"},     {ENOMEDIUM, 71, "Disk not ready"},
      {EMEDIUMTYPE, 72, "Disk-media error"},  {EIO, 57, "Device I/O error"},
      {EOVERFLOW, 75, "Path/File access error"},
  };
  for (const Row& row : rows) {
    const auto outcome = Outcome({Every(SystemCall::Open, row.errnoValue)}, [&] { OpenBinary(files, existing, 1); });
    EXPECT_EQ(outcome, std::make_pair(row.number, std::string(row.message)))
        << Describe(SystemCall::Open, row.errnoValue);
    EXPECT_EQ(LowestFreeChannel(files), 1) << Describe(SystemCall::Open, row.errnoValue);
  }
}

TEST_F(ChannelErrno, RefusedAccessTriesTheNextOne) {
  struct Case {
    int errnoValue;
    int refusals;  // of the attempts read/write, write-only, read-only
    Access granted;
  };
  const Case cases[] = {
      {EACCES, 1, Access::WriteOnly}, {EROFS, 2, Access::ReadOnly},  {EISDIR, 1, Access::WriteOnly},
      {ETXTBSY, 2, Access::ReadOnly}, {EBUSY, 1, Access::WriteOnly}, {EPERM, 2, Access::ReadOnly},
  };
  for (const Case& c : cases) {
    std::vector<FaultPlan> plans;
    for (int attempt = 1; attempt <= c.refusals; ++attempt) {
      plans.push_back({SystemCall::Open, std::size_t(attempt), InjectedEffect::Fail, c.errnoValue});
    }
    EXPECT_EQ(Outcome(plans, [&] { OpenBinary(files, existing, 1); }).first, 0) << strerrorname_np(c.errnoValue);
    ASSERT_TRUE(files.channels[1].has_value());
    EXPECT_EQ(files.channels[1]->access, c.granted) << strerrorname_np(c.errnoValue);
    CloseAll(files);
  }
  // Refusals that are not about access end the open at the first attempt.
  StartInjecting({First(SystemCall::Open, EIO)});
  EXPECT_THROW(OpenBinary(files, existing, 1), RunTimeError);
  const std::vector<RecordedCall> calls = StopInjecting();
  ASSERT_FALSE(calls.empty());
  EXPECT_EQ(calls.size(), 1u);
}

TEST_F(ChannelErrno, CreatingAMissingFile) {
  const Row rows[] = {
      {EEXIST, 75, "Path/File access error"},  // there after all, yet it does not open: a link to nowhere
      {ENOENT, 76, "Path not found"},          {ENOTDIR, 76, "Path not found"},
      {ENAMETOOLONG, 76, "Path not found"},    {ELOOP, 75, "Path/File access error"},
      {ENOSPC, 67, "Too many files"},          {EDQUOT, 67, "Too many files"},
      {EMFILE, 67, "Too many files"},          {ENFILE, 67, "Too many files"},
      {EROFS, 70, "Permission denied"},        {EIO, 57, "Device I/O error"},
      {EACCES, 75, "Path/File access error"},  {EPERM, 75, "Path/File access error"},
      {EINVAL, 75, "Path/File access error"},
  };
  for (const Row& row : rows) {
    const auto outcome = Outcome({Every(SystemCall::Create, row.errnoValue)}, [&] { OpenBinary(files, missing, 1); });
    EXPECT_EQ(outcome, std::make_pair(row.number, std::string(row.message)))
        << Describe(SystemCall::Create, row.errnoValue);
    EXPECT_FALSE(std::filesystem::exists(missing)) << Describe(SystemCall::Create, row.errnoValue);
  }
}

// Reading, writing, measuring and closing share one mapping; each kind of
// call is made to fail with every errno of it.
TEST_F(ChannelErrno, TransfersMeasuringAndClosing) {
  const Row rows[] = {
      {ENOSPC, 61, "Disk full"},           {EFBIG, 61, "Disk full"},
      {EDQUOT, 61, "Disk full"},           {EIO, 57, "Device I/O error"},
      {ENXIO, 68, "Device unavailable"},   {ENODEV, 68, "Device unavailable"},
      {ENOMEDIUM, 71, "Disk not ready"},   {EMEDIUMTYPE, 72, "Disk-media error"},
      {EAGAIN, 70, "Permission denied"},   {EROFS, 70, "Permission denied"},
      {EBADF, 75, "Path/File access error"}, {EACCES, 75, "Path/File access error"},
      {EPERM, 75, "Path/File access error"}, {EINVAL, 75, "Path/File access error"},
  };
  std::vector<std::uint8_t> block(64, 1);
  const std::pair<SystemCall, std::function<void()>> calls[] = {
      {SystemCall::Read, [&] { ReadBytes(files, 1, 1, block); }},
      {SystemCall::Write, [&] { WriteBytes(files, 1, 1, block); }},
      {SystemCall::Stat, [&] { FileLength(files, 1); }},
      {SystemCall::Close, [&] { CloseAll(files); }},
  };
  for (const auto& [kind, call] : calls) {
    for (const Row& row : rows) {
      OpenBinary(files, existing, 1);
      const int fd = files.channels[1]->fd;
      EXPECT_EQ(Outcome({Every(kind, row.errnoValue)}, call), std::make_pair(row.number, std::string(row.message)))
          << Describe(kind, row.errnoValue);
      // A close that fails has released the descriptor all the same; a write
      // that fails with "Disk full" closes and releases its channel.
      const bool released = kind == SystemCall::Close || (kind == SystemCall::Write && row.number == 61);
      EXPECT_EQ(files.channels[1].has_value(), !released) << Describe(kind, row.errnoValue);
      EXPECT_EQ(::fcntl(fd, F_GETFD) != -1, !released) << Describe(kind, row.errnoValue);
      CloseAllAtEnd(files);
    }
  }
}

TEST_F(ChannelErrno, FailuresInsideTheOpen) {
  // The check that the name is no directory, and the close after a create.
  EXPECT_EQ(Outcome({First(SystemCall::Stat, EIO)}, [&] { OpenBinary(files, existing, 1); }),
            std::make_pair(57, std::string("Device I/O error")));
  EXPECT_EQ(LowestFreeChannel(files), 1);
  EXPECT_EQ(Outcome({First(SystemCall::Close, ENOSPC)}, [&] { OpenBinary(files, missing, 1); }),
            std::make_pair(61, std::string("Disk full")));
  EXPECT_EQ(LowestFreeChannel(files), 1);
}

TEST_F(ChannelErrno, AWriteThatMakesNoProgressIsDiskFull) {
  OpenBinary(files, existing, 1);
  const std::vector<std::uint8_t> block(64, 3);
  const std::vector<FaultPlan> plans = {{SystemCall::Write, 1, InjectedEffect::Short, 0},
                                        {SystemCall::Write, 2, InjectedEffect::NoProgress, 0}};
  EXPECT_EQ(Outcome(plans, [&] { WriteBytes(files, 1, 1, block); }),
            std::make_pair(61, std::string("Disk full")));
  EXPECT_FALSE(files.channels[1].has_value());
  // The first call placed its bytes before the second one stalled.
  const auto content = ReadWholeFile(existing);
  EXPECT_TRUE(std::equal(block.begin(), block.begin() + 32, content.begin()));
}

TEST_F(ChannelErrno, InterruptedCallsAreMadeAgain) {
  const std::vector<std::uint8_t> block = {1, 2, 3, 4, 5, 6, 7, 8};
  std::vector<std::uint8_t> back(8);
  StartInjecting({{std::nullopt, 0, InjectedEffect::Interrupt, 0}});
  OpenBinary(files, missing, 1);  // open, create, close, open, fstat
  WriteBytes(files, 1, 1, block);
  ReadBytes(files, 1, 1, back);
  const std::int64_t length = FileLength(files, 1);
  CloseAll(files);  // interrupted, yet closed
  const std::vector<RecordedCall> calls = StopInjecting();
  EXPECT_EQ(back, block);
  EXPECT_EQ(length, 8);
  EXPECT_EQ(ReadWholeFile(missing), block);
  // Every call but close was interrupted and made again; close only once.
  std::vector<std::string> kinds;
  for (const RecordedCall& call : calls) kinds.push_back(SystemCallName(call.kind));
  const std::vector<std::string> expected = {"open",  "open",  "create", "create", "close", "open", "open",
                                             "fstat", "fstat", "write",  "write",  "read",  "read", "fstat",
                                             "fstat", "close"};
  EXPECT_EQ(kinds, expected);
}
