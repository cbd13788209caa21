// File channels on real files in scratch directories: in-place writes, zero
// fill at the end, empty transfers, independent positions, large positions,
// the failure table, "Disk full" on /dev/full, and the access fallback seen
// by an ordinary user in a child process.
#include "runtime/file_channels.h"

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "runtime/run_time_errors.h"
#include "tests/support/scratch_files.h"
#include "tests/support/test_helpers.h"

namespace {

// F_GETFD only asks about the descriptor and fails once the number is closed. The kernel reuses
// freed numbers, so ask before anything else is opened.
bool DescriptorIsOpen(int fd) { return ::fcntl(fd, F_GETFD) != -1; }

// Every test gets its own directory and channel table. TearDown also runs after a test that has
// already called CloseAll, so closing an empty table has to be harmless.
struct FileChannelsTest : ::testing::Test {
  ScratchDirectory scratch;
  FileChannels files;
  void TearDown() override { CloseAll(files); }
};

TEST_F(FileChannelsTest, ExistingFileIsOverwrittenInPlaceAndNeverShortened) {
  const std::string name = scratch.File("output.bin");
  // The file is longer than the block written over it, so bytes 3001 to 5000 show whether the tail
  // survives.
  const std::vector<std::uint8_t> original = SteppedBytes(5000, 1);
  WriteWholeFile(name, original);
  OpenBinary(files, name, 1);
  EXPECT_EQ(FileLength(files, 1), 5000);

  const std::vector<std::uint8_t> block = SteppedBytes(3000, 99);
  WriteBytes(files, 1, std::nullopt, block);  // a fresh channel starts at byte 1
  CloseAll(files);

  // An open that truncated would leave 3000 bytes and one that appended 8000; writing in place
  // keeps 5000 with only the first 3000 changed.
  std::vector<std::uint8_t> expected = original;
  std::copy(block.begin(), block.end(), expected.begin());
  EXPECT_EQ(ReadWholeFile(name), expected);
}

TEST_F(FileChannelsTest, MissingFileIsCreatedEmptyWithNormalAttributes) {
  const std::string name = scratch.File("new.bin");
  // The mask belongs to the whole process, so it is pinned for the open and then put back. With
  // 022, a file created with 0666 ends up as 0644, whatever mask the test run inherited.
  const mode_t previousMask = ::umask(022);
  OpenBinary(files, name, 1);
  ::umask(previousMask);

  EXPECT_EQ(FileLength(files, 1), 0);
  EXPECT_EQ(files.channels[1]->access, Access::ReadWrite);
  struct stat status {};
  ASSERT_EQ(::stat(name.c_str(), &status), 0);
  EXPECT_TRUE(S_ISREG(status.st_mode));
  EXPECT_EQ(status.st_mode & 07777, 0644u);
}

TEST_F(FileChannelsTest, ReadAcrossTheEndFillsZerosAndMovesOnByTheWholeBuffer) {
  const std::string name = scratch.File("input.bin");
  const std::vector<std::uint8_t> content = SteppedBytes(1000, 3);
  WriteWholeFile(name, content);
  OpenBinary(files, name, 1);

  // Filled with a non-zero byte, so that zeros after the read prove that ReadBytes wrote them.
  std::vector<std::uint8_t> buffer(8192, 0xAA);
  // Positions passed in count from 1, so 901 is offset 900: the buffer gets content bytes 900 to
  // 999 and then 8092 zeros.
  ReadBytes(files, 1, 901, buffer);  // 100 bytes before the end
  std::vector<std::uint8_t> expected(8192, 0);
  std::copy(content.begin() + 900, content.end(), expected.begin());
  EXPECT_EQ(buffer, expected);
  // The stored position counts from 0, unlike the argument. Here it becomes 9092 in a file of 1000
  // bytes.
  EXPECT_EQ(files.channels[1]->position, 900 + 8192);  // behind the whole buffer, past the end

  std::fill(buffer.begin(), buffer.end(), 0xAA);
  // This read starts at offset 9092, wholly past the end. It still succeeds, gives only zeros and
  // moves on to 17284.
  ReadBytes(files, 1, std::nullopt, buffer);
  EXPECT_EQ(buffer, std::vector<std::uint8_t>(8192, 0));
  EXPECT_EQ(files.channels[1]->position, 900 + 2 * 8192);
}

TEST_F(FileChannelsTest, EmptyTransfersChangeNeitherFileNorPosition) {
  const std::string name = scratch.File("data.bin");
  const std::vector<std::uint8_t> content = SteppedBytes(500, 5);
  WriteWholeFile(name, content);
  OpenBinary(files, name, 1);
  // Byte 200 counted from 1 is stored as 199, the value each round below must find unchanged.
  SetPosition(files, 1, 200);

  std::vector<std::uint8_t> empty;
  // The start of the file, a place far past its end, and no position at all. The rounds share one
  // channel, so a move made by one would also show in the next.
  for (const std::optional<std::int64_t> position : {std::optional<std::int64_t>{1}, {10000}, {}}) {
    ReadBytes(files, 1, position, empty);
    WriteBytes(files, 1, position, empty);
    EXPECT_EQ(files.channels[1]->position, 199) << "position " << position.value_or(0);
  }
  // A length still at 500 shows that the empty write at 10000 did not extend the file.
  EXPECT_EQ(FileLength(files, 1), 500);
  CloseAll(files);
  EXPECT_EQ(ReadWholeFile(name), content);
}

TEST_F(FileChannelsTest, TwoChannelsOnOneFileKeepTheirOwnPositions) {
  const std::string name = scratch.File("shared.bin");
  EXPECT_EQ(LowestFreeChannel(files), 1);
  // The first open creates the file, the second finds it there; each gets a descriptor of its own.
  OpenBinary(files, name, LowestFreeChannel(files));
  EXPECT_EQ(LowestFreeChannel(files), 2);
  OpenBinary(files, name, LowestFreeChannel(files));

  const std::vector<std::uint8_t> written = SteppedBytes(10, 7);
  WriteBytes(files, 1, std::nullopt, written);  // channel 1 moves to byte 11
  std::vector<std::uint8_t> part(4);
  ReadBytes(files, 2, std::nullopt, part);  // channel 2 still reads from byte 1
  EXPECT_EQ(part, std::vector<std::uint8_t>(written.begin(), written.begin() + 4));
  ReadBytes(files, 2, std::nullopt, part);
  EXPECT_EQ(part, std::vector<std::uint8_t>(written.begin() + 4, written.begin() + 8));
  const std::vector<std::uint8_t> tail{0xEE};
  // Channel 1 stands at byte 11 and channel 2 at byte 9. With a shared position this byte would
  // replace the ninth instead of becoming the eleventh.
  WriteBytes(files, 1, std::nullopt, tail);

  // The numbers are copied first because CloseAll empties the channel entries that hold them.
  const int firstFd = files.channels[1]->fd;
  const int secondFd = files.channels[2]->fd;
  CloseAll(files);
  EXPECT_FALSE(DescriptorIsOpen(firstFd));
  EXPECT_FALSE(DescriptorIsOpen(secondFd));
  EXPECT_EQ(LowestFreeChannel(files), 1);
  std::vector<std::uint8_t> expected = written;
  expected.push_back(0xEE);
  EXPECT_EQ(ReadWholeFile(name), expected);
}

// Past what a signed and an unsigned 32-bit position can hold, in a sparse
// file: a 32-bit target needs its 64-bit file offsets for both.
TEST_F(FileChannelsTest, PositionsAndLengthsPastTwoGibibytes) {
  // 3 << 30 is 3221225472, above the signed limit of 2147483647 but below the unsigned one of
  // 4294967295; 5 << 30 is 5368709120, above both. The 1 added turns the offset into a position
  // counted from 1.
  for (const std::int64_t far : {(std::int64_t{3} << 30) + 1, (std::int64_t{5} << 30) + 1}) {
    FileChannels own;
    const std::string name = scratch.File("sparse-" + std::to_string(far) + ".bin");
    OpenBinary(own, name, 1);
    const std::vector<std::uint8_t> bytes = SteppedBytes(4, 11);
    WriteBytes(own, 1, far, bytes);
    // The write starts at offset far - 1 and covers 4 bytes, so the length is far + 3. The stored
    // position after the read is the same number.
    EXPECT_EQ(FileLength(own, 1), far + 3) << far;

    std::vector<std::uint8_t> back(4);
    ReadBytes(own, 1, far, back);
    EXPECT_EQ(back, bytes) << far;
    EXPECT_EQ(own.channels[1]->position, far + 3) << far;
    CloseAll(own);
  }
}

TEST_F(FileChannelsTest, OrdinaryNamesOpenExactlyTheFileNamed) {
  // The counterpart of the forbidden characters in FailureCases: these names must be accepted,
  // including a colon, a backslash, a final dot, bytes above 0x7F and the control code 0x7F.
  for (const std::string leaf : {"a:b", "back\\slash", "with space", "\xC3\xBCml", "trailing.", "{b}",
                                 "a'b&c%#~", "del\x7F"}) {
    FileChannels own;
    const std::string name = scratch.File(leaf);
    EXPECT_EQ(ErrorNumberRaisedBy([&] { OpenBinary(own, name, 1); }), 0) << leaf;
    CloseAll(own);
    // Looks for the exact leaf on disk, so a name changed on its way to the system call would be
    // noticed even though the open succeeded.
    EXPECT_TRUE(std::filesystem::exists(scratch.path / leaf)) << leaf;
  }
}

// ---- Failures ------------------------------------------------------------

struct FailureCase {
  std::string what;
  // Receives the directory and channels when it runs, because the list is built before either
  // exists.
  std::function<void(const ScratchDirectory&, FileChannels&)> action;
  int expected;
  // Left empty when there is nothing to look for.
  std::string mustNotExist;  // a name in the scratch directory the failure must not create
};

std::vector<FailureCase> FailureCases() {
  using Dir = const ScratchDirectory&;
  std::vector<FailureCase> cases = {
      {"empty name", [](Dir, FileChannels& f) { OpenBinary(f, "", 1); }, 52, ""},
      {"channel 0", [](Dir d, FileChannels& f) { OpenBinary(f, d.File("c0"), 0); }, 52, "c0"},
      {"channel 256", [](Dir d, FileChannels& f) { OpenBinary(f, d.File("c256"), 256); }, 52, "c256"},
      {"the name is checked before the channel",
       [](Dir d, FileChannels& f) { OpenBinary(f, d.File("a*b"), 0); }, 64, "a*b"},
      {"already open",
       [](Dir d, FileChannels& f) {
         // This open must succeed and take channel 1. The second then fails with 55, and since
         // "second" may not appear, the channel has to be checked before the file is created.
         OpenBinary(f, d.File("first"), 1);
         OpenBinary(f, d.File("second"), 1);
       },
       55, "second"},
      {"missing directory", [](Dir d, FileChannels& f) { OpenBinary(f, d.File("absent/file"), 1); }, 76, ""},
      {"a file on the way",
       [](Dir d, FileChannels& f) {
         // A regular file used as a directory makes the system report ENOTDIR, which becomes 76
         // just like a missing directory.
         WriteWholeFile(d.File("plain"), {1});
         OpenBinary(f, d.File("plain/inner"), 1);
       },
       76, ""},
      {"symbolic link loop",
       [](Dir d, FileChannels& f) {
         // The targets are relative, so each link leads to the other inside the scratch directory
         // and resolving either ends in ELOOP.
         std::filesystem::create_symlink("loop-b", d.path / "loop-a");
         std::filesystem::create_symlink("loop-a", d.path / "loop-b");
         OpenBinary(f, d.File("loop-a"), 1);
       },
       75, ""},
      {"symbolic link to nowhere",
       [](Dir d, FileChannels& f) {
         // The link exists but its target does not. The open must neither succeed nor create the
         // target through the link.
         std::filesystem::create_symlink("target", d.path / "link");
         OpenBinary(f, d.File("link"), 1);
       },
       75, "target"},
      {"a directory as a file name", [](Dir d, FileChannels& f) { OpenBinary(f, d.path.string(), 1); }, 75, ""},
      {"SetPosition at 0",
       [](Dir d, FileChannels& f) {
         OpenBinary(f, d.File("p"), 1);
         SetPosition(f, 1, 0);
       },
       63, ""},
      {"ReadBytes at 0, empty buffer",
       [](Dir d, FileChannels& f) {
         // The position is checked before the length: an empty transfer does nothing at a valid
         // position, yet at 0 it still raises 63.
         OpenBinary(f, d.File("p"), 1);
         std::vector<std::uint8_t> empty;
         ReadBytes(f, 1, 0, empty);
       },
       63, ""},
      {"WriteBytes at -1, empty buffer",
       [](Dir d, FileChannels& f) {
         OpenBinary(f, d.File("p"), 1);
         WriteBytes(f, 1, -1, std::span<const std::uint8_t>{});
       },
       63, ""},
  };
  // Every forbidden character class, in the middle of a name. The one with
  // NUL must not create the name's first part either.
  for (const char c : std::string("*?\"+,;<=>[]|\x01\t\x1F") + std::string(1, '\0')) {
    // Built as a std::string so that a NUL stays inside the name, giving three characters. Read as
    // a C string it would stop after "a", which is why that name must not appear in the NUL case.
    const std::string leaf = std::string("a") + c + "b";
    // The code is printed as a number because several of these characters are unprintable. The
    // action copies leaf, as it runs long after this loop round has ended.
    cases.push_back({"forbidden character code " + std::to_string(static_cast<unsigned char>(c)),
                     [leaf](Dir d, FileChannels& f) { OpenBinary(f, d.File(leaf), 1); }, 64,
                     c == '\0' ? "a" : leaf});
  }
  return cases;
}

TEST(FileChannelFailures, RaiseTheirNumbersAndCreateNothing) {
  for (const FailureCase& failure : FailureCases()) {
    // A new directory and table for each case, so channel 1 is free and no file of an earlier case
    // can satisfy or spoil the check.
    ScratchDirectory scratch;
    FileChannels files;
    EXPECT_EQ(ErrorNumberRaisedBy([&] { failure.action(scratch, files); }), failure.expected) << failure.what;
    if (!failure.mustNotExist.empty()) {
      // symlink_status looks at the name itself without following it, so even a dangling link left
      // behind counts as created.
      EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(scratch.path / failure.mustNotExist)))
          << failure.what << ": created " << failure.mustNotExist;
    }
    // Some actions open a channel before the call that fails, and that one is still open here.
    CloseAll(files);
  }
}

TEST(FileChannelFailures, ReportTheCallersLine) {
  ScratchDirectory scratch;
  FileChannels files;
  // Returns the line stored in the error, after checking that it names this test file and not the
  // one that raised it.
  auto raisedAt = [](const std::function<void()>& action) -> std::uint_least32_t {
    const RunTimeError error = EndingOf(action);
    EXPECT_STREQ(error.where.file_name(), std::source_location::current().file_name());
    return error.where.line();
  };
  // Each expected line is worked out as the one directly below, so every pair must stay adjacent,
  // with the call on a single line. Even a comment between them would make the test fail.
  const std::uint_least32_t nameLine = std::source_location::current().line() + 1;
  EXPECT_EQ(raisedAt([&] { OpenBinary(files, "", 1); }), nameLine);
  const std::uint_least32_t pathLine = std::source_location::current().line() + 1;
  EXPECT_EQ(raisedAt([&] { OpenBinary(files, scratch.File("absent/file"), 1); }), pathLine);
  // Both opens above failed, so channel 1 is not open here. Only the reported line is compared,
  // not the error number.
  const std::uint_least32_t positionLine = std::source_location::current().line() + 1;
  EXPECT_EQ(raisedAt([&] { SetPosition(files, 1, 0); }), positionLine);
}

TEST(FileChannelFailures, DiskFullReleasesTheChannel) {
  // Linux's /dev/full opens normally but refuses each write with ENOSPC, which gives a real "Disk
  // full" without filling a disk.
  if (::access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full";
  FileChannels files;
  OpenBinary(files, "/dev/full", 1);
  // Kept in advance, because the failing write empties the channel entry and the descriptor could
  // not be looked up afterwards.
  const int fd = files.channels[1]->fd;
  const std::vector<std::uint8_t> block(4096, 1);
  EXPECT_EQ(ErrorNumberRaisedBy([&] { WriteBytes(files, 1, std::nullopt, block); }), 61);
  EXPECT_FALSE(files.channels[1].has_value());
  EXPECT_FALSE(DescriptorIsOpen(fd));
  EXPECT_EQ(LowestFreeChannel(files), 1);
  CloseAll(files);
}

// ---- Access fallback as an ordinary user ---------------------------------

// Runs the scenario in a child process that, when started as root, drops to
// nobody (65534), so file permissions really refuse access. Returns what the
// scenario reported.
std::string RunAsOrdinaryUser(const std::function<std::string()>& scenario) {
  // The two ends of a pipe, not a file channel: the child writes its report to [1] and the parent
  // reads it from [0].
  int channel[2];
  if (::pipe(channel) != 0) return "pipe failed";
  const pid_t child = ::fork();
  if (child < 0) return "fork failed";
  if (child == 0) {
    ::close(channel[0]);
    std::string report;
    // Groups go first and the user id last, since without root the process may no longer change
    // its groups. A failure is reported as text, which then differs from what the test expects. A
    // child not started as root skips all this.
    if (::geteuid() == 0 &&
        (::setgroups(0, nullptr) != 0 || ::setresgid(65534, 65534, 65534) != 0 ||
         ::setresuid(65534, 65534, 65534) != 0)) {
      report = std::string("cannot drop to nobody: ") + std::strerror(errno);
    } else {
      // Runs in the child's copy of memory, so changes to captured variables do not reach the
      // parent; the returned string is the only result.
      report = scenario();
    }
    const ssize_t ignored = ::write(channel[1], report.data(), report.size());
    (void)ignored;
    ::_exit(0);
  }
  ::close(channel[1]);
  // The pipe is emptied before the wait, because a child blocked on a full pipe would not exit.
  std::string report = DrainPipe(channel[0]);
  ::close(channel[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  // Added to the text so that a crashed child fails the comparison even if its report had arrived
  // complete.
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) report += " (child failed)";
  return report;
}

const char* AccessName(Access access) {
  switch (access) {
    case Access::ReadWrite: return "read-write";
    case Access::WriteOnly: return "write-only";
    case Access::ReadOnly: return "read-only";
  }
  // Reached only by a value outside the three enumerators. Without a default label, compilers can
  // warn when an enumerator is added and not handled.
  return "?";
}

std::string Outcome(int number) { return number == 0 ? "ok" : std::to_string(number); }

TEST(FileChannelAccess, RefusedAccessFallsBackAndTheFirstForbiddenTransferFails) {
  struct Case {
    mode_t mode;
    const char* expected;
  };
  // The three octal digits are equal, so owner and others get the same result whether or not the
  // run starts as root. With 0444, read/write and write-only are refused and read-only is granted,
  // so the read works and the write raises 75. With 0000 all three attempts fail and the open
  // itself raises 75.
  const Case cases[] = {
      {0666, "read-write, read ok, write ok"},
      {0444, "read-only, read ok, write 75"},
      {0222, "write-only, read 75, write ok"},
      {0000, "open 75"},
  };
  for (const Case& c : cases) {
    ScratchDirectory scratch;
    // nobody must be able to enter the directory, and to create files in it
    std::filesystem::permissions(scratch.path, std::filesystem::perms::all);
    const std::string name = scratch.File("file.bin");
    const std::vector<std::uint8_t> content = SteppedBytes(16, 9);
    // Written before the chmod, because an ordinary user could not fill the file once its mode is
    // 0444 or 0000.
    WriteWholeFile(name, content);
    ASSERT_EQ(::chmod(name.c_str(), c.mode), 0);

    const std::string seen = RunAsOrdinaryUser([&] {
      FileChannels files;
      const int opened = ErrorNumberRaisedBy([&] { OpenBinary(files, name, 1); });
      // Stops here because a failed open leaves channel 1 empty, and its access is read next.
      if (opened != 0) return "open " + std::to_string(opened);
      std::string report = AccessName(files.channels[1]->access);
      std::vector<std::uint8_t> buffer(content.size());
      const int read = ErrorNumberRaisedBy([&] { ReadBytes(files, 1, 1, buffer); });
      // A read that raised nothing but returned other data is reported as "wrong bytes" instead of
      // "ok".
      report += ", read " + (read == 0 && buffer != content ? std::string("wrong bytes") : Outcome(read));
      // Starts at byte 1 again and writes the same content, so the result does not depend on where
      // the read left the position.
      report += ", write " + Outcome(ErrorNumberRaisedBy([&] { WriteBytes(files, 1, 1, content); }));
      CloseAll(files);
      return report;
    });
    EXPECT_EQ(seen, c.expected) << "mode " << std::oct << c.mode;
  }
}

}  // namespace
