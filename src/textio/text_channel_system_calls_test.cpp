// Channel behaviour that shows only in the system calls it makes: the size
// of every read and write, and what a failing call leaves behind.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <cerrno>
#include <string>
#include <string_view>
#include <vector>

#include "reading_cases.h"
#include "system_calls_override-posix.h"
#include "test_support.h"
#include "textio/decimal_count.h"
#include "textio/line.h"
#include "textio/text_channel.h"

namespace numnorm {
namespace {

using testing::fakeCalls;
using testing::HexDump;
using testing::ReadFileBytes;
using testing::ScratchFolder;
using testing::SystemCallsOverride;
using testing::WriteFileBytes;

class TextChannelCalls : public ::testing::Test {
 protected:
  void SetUp() override {
    calls_.FollowScripts();
    IoStatus = 0;
  }
  void TearDown() override { IoStatus = 0; }

  std::vector<std::string> ReadAll(const std::string& path) {
    TextChannel channel;
    channel.BindName(path);
    channel.OpenForReading();
    std::vector<std::string> lines = testing::ReadAllLines(channel);
    channel.CloseChannel();
    return lines;
  }

  SystemCallsOverride calls_;
  ScratchFolder folder_;
};

TEST_F(TextChannelCalls, ReadsTheSameLinesWhateverTheSystemHandsOver) {
  const std::string path = folder_.Path("input");
  for (std::size_t limit : {1u, 2u, 3u, 7u, 127u}) {
    fakeCalls.reads = {{testing::Takes(limit)}, true};
    for (const testing::ReadingCase& c : testing::ReadingCases()) {
      SCOPED_TRACE("reads of " + std::to_string(limit) + ", input " +
                   HexDump(c.input));
      WriteFileBytes(path, c.input);
      EXPECT_EQ(ReadAll(path), c.lines);
      EXPECT_EQ(IoStatus, 0);
    }
  }
}

TEST_F(TextChannelCalls, AsksForAtMost128BytesAndNeverAgainAfterTheEnd) {
  const std::string path = folder_.Path("input");
  WriteFileBytes(path, std::string(300, '7') + "\n");
  TextChannel channel;
  channel.BindName(path);
  channel.OpenForReading();
  Line line;
  channel.ReadLineText(line);
  channel.SkipLineEnd();
  EXPECT_TRUE(channel.AtEnd());
  for (int i = 0; i < 3; ++i) {
    channel.ReadLineText(line);
    channel.SkipLineEnd();
    EXPECT_TRUE(channel.AtEnd());
  }
  // 128 + 128 + 45 bytes, then one empty read for the end.
  EXPECT_EQ(fakeCalls.readSizes,
            (std::vector<std::size_t>{128, 128, 128, 128}));
  channel.CloseChannel();
}

// The openings of names in one folder, counted on the way to the scripted
// calls.
std::string countedFolder;
int countedOpenings = 0;
int (*scriptedOpen)(const char*, int, mode_t) = nullptr;
int CountingOpen(const char* path, int flags, mode_t mode) {
  if (std::string_view(path).starts_with(countedFolder)) ++countedOpenings;
  return scriptedOpen(path, flags, mode);
}

// A name fills the channel's field, its NUL included, at most: the longest
// that fits reaches the system whole, and a byte more is refused without
// asking the system.
TEST_F(TextChannelCalls, RefusesOnlyANameThatDoesNotFitItsField) {
  const std::string file = folder_.Path("f");
  WriteFileBytes(file, "1\n");
  const std::string folder = file.substr(0, file.size() - 1);  // with its '/'
  countedFolder = folder;
  scriptedOpen = calls_->open;
  calls_->open = CountingOpen;
  for (std::size_t length :
       {platform::kNameFieldSize - 1, platform::kNameFieldSize}) {
    SCOPED_TRACE(length);
    const bool fits = length < platform::kNameFieldSize;
    // Slashes in a row are one: the name is the file's.
    const std::string name =
        folder + std::string(length - folder.size() - 1, '/') + "f";
    countedOpenings = 0;
    IoStatus = 0;
    TextChannel channel;
    channel.BindName(name);
    channel.OpenForReading();
    EXPECT_EQ(IoStatus, fits ? 0 : platform::kFilenameTooLong);
    EXPECT_EQ(channel.IsOpen(), fits);
    EXPECT_EQ(countedOpenings, fits ? 1 : 0);
    if (fits) channel.CloseChannel();
  }
}

TEST_F(TextChannelCalls, AFailedReadEndsTheStepButNotTheChannel) {
  const std::string path = folder_.Path("input");
  WriteFileBytes(path, "first\nsecond\n");
  // "first\n" fills the first read exactly; the second fails.
  fakeCalls.reads = {{testing::Takes(6), testing::Fails(EIO)}};
  TextChannel channel;
  channel.BindName(path);
  channel.OpenForReading();
  Line line;
  channel.ReadLineText(line);
  channel.SkipLineEnd();
  EXPECT_EQ(line.View(), "first");
  EXPECT_EQ(IoStatus, 0);
  channel.ReadLineText(line);  // the second read fails: as at the end
  EXPECT_EQ(line.View(), "");
  EXPECT_EQ(IoStatus, platform::kGeneralFailure);
  channel.ReadLineText(line);  // a later step reads again
  EXPECT_EQ(line.View(), "second");
  channel.CloseChannel();
}

// A lone CR that ends a short read is dropped, whatever the buffer still
// holds after it from a longer read before.
TEST_F(TextChannelCalls, ALoneCarriageReturnEndingAShortReadIsDropped) {
  const std::string path = folder_.Path("input");
  WriteFileBytes(path, "abc\nde\rfg\n");
  fakeCalls.reads = {{testing::Takes(4), testing::Takes(3)}};
  const std::vector<std::string> expected = {"abc", "defg"};
  EXPECT_EQ(ReadAll(path), expected);
  EXPECT_EQ(IoStatus, 0);
}

// A line end skipped after a failed read is the next one that the system
// hands over: nothing of the buffer before the failure counts.
TEST_F(TextChannelCalls, ALineEndSkippedAfterAFailedReadIsTheNextOne) {
  const std::string path = folder_.Path("input");
  WriteFileBytes(path, "\nsecond\nthird\n");
  fakeCalls.reads = {{testing::Takes(1), testing::Fails(EIO)}};
  TextChannel channel;
  channel.BindName(path);
  channel.OpenForReading();
  Line line("stale");
  channel.ReadLineText(line);
  channel.SkipLineEnd();
  EXPECT_EQ(line.View(), "");
  channel.ReadLineText(line);  // the read fails: as at the end
  EXPECT_EQ(IoStatus, platform::kGeneralFailure);
  channel.SkipLineEnd();  // takes "second" and its LF
  channel.ReadLineText(line);
  EXPECT_EQ(line.View(), "third");
  channel.CloseChannel();
}

// A CR that ends a short read is a line end only with the LF of the next
// read, whatever the buffer still holds after it from a longer read.
TEST_F(TextChannelCalls,
       ACarriageReturnEndingAShortReadIsSkippedWithTheNextLF) {
  const std::string path = folder_.Path("input");
  WriteFileBytes(path, "a\n\n\n\r\nlast\n");
  fakeCalls.reads = {{testing::Takes(3), testing::Takes(2)}};
  TextChannel channel;
  channel.BindName(path);
  channel.OpenForReading();
  Line line;
  for (int i = 0; i < 3; ++i) {  // "a", and two empty lines
    channel.ReadLineText(line);
    channel.SkipLineEnd();
  }
  channel.SkipLineEnd();  // the CR LF of an empty line, the CR ending a read
  channel.ReadLineText(line);
  EXPECT_EQ(line.View(), "last");
  EXPECT_EQ(IoStatus, 0);
  channel.CloseChannel();
}

// Text that fills the buffer is written out at once; a byte that fills it
// waits for the next byte, the group's end or the closing.
TEST_F(TextChannelCalls, TextThatFillsTheBufferIsWrittenOutAtOnce) {
  const struct {
    const char* way;
    std::size_t bytes;
    void (*write)(TextChannel&, std::size_t);
    std::vector<std::size_t> writes;
  } cases[] = {
      {"text",
       5,
       [](TextChannel& c, std::size_t n) { c.WriteText(std::string(n, 't')); },
       {128}},
      {"a line",
       Line::kSlack,
       [](TextChannel& c, std::size_t n) {
         c.WriteText(Line(std::string(n, 'l')));
       },
       {128}},
      {"a count",
       1,
       [](TextChannel& c, std::size_t) {
         DecimalCount count;
         count.Raise();
         c.WriteInteger(count);
       },
       {128}},
      {"a byte", 1, [](TextChannel& c, std::size_t) { c.WriteByte('b'); }, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.way);
    TextChannel channel;
    channel.BindName(folder_.Path("output"));
    channel.OpenForWriting();
    channel.WriteText(std::string(TextChannel::kBufferSize - c.bytes, 'p'));
    fakeCalls.writeSizes.clear();
    c.write(channel, c.bytes);
    EXPECT_EQ(fakeCalls.writeSizes, c.writes);
    channel.CloseChannel();
    EXPECT_EQ(IoStatus, 0);
  }
}

// A first block that the system takes in part leaves the file empty: it
// holds whole blocks only, none here.
TEST_F(TextChannelCalls, AFirstBlockTakenInPartLeavesTheFileEmpty) {
  const std::string path = folder_.Path("output");
  fakeCalls.writes = {{testing::Takes(50), testing::Fails(ENOSPC)}};
  TextChannel channel;
  channel.BindName(path);
  channel.OpenForWriting();
  channel.WriteText(std::string(TextChannel::kBufferSize, 'b'));
  EXPECT_EQ(IoStatus, platform::kDiskFull);
  EXPECT_EQ(ReadFileBytes(path), "");
  channel.CloseChannel();
}

TEST_F(TextChannelCalls, WritesFullBlocksAndTheRestAtClosing) {
  const std::string path = folder_.Path("output");
  TextChannel channel;
  channel.BindName(path);
  channel.OpenForWriting();
  std::string expected;
  for (int i = 0; i < 50; ++i) {
    std::string line(static_cast<std::size_t>(i * 7 % 40), 'x');
    channel.WriteText(line);
    channel.WriteLineEnd();
    expected += line + "\r\n";
  }
  channel.WriteText(std::string(1000, 'y'));  // one text of many blocks
  expected += std::string(1000, 'y');
  channel.CloseChannel();
  EXPECT_EQ(IoStatus, 0);
  EXPECT_EQ(ReadFileBytes(path), expected);
  ASSERT_FALSE(fakeCalls.writeSizes.empty());
  for (std::size_t i = 0; i + 1 < fakeCalls.writeSizes.size(); ++i) {
    EXPECT_EQ(fakeCalls.writeSizes[i], 128u) << "write " << i;
  }
  EXPECT_EQ(fakeCalls.writeSizes.back(), expected.size() % 128);
}

// A character device is written through at each write group, but the one
// that nobody can read is written in blocks, as a file is: fstat shows each
// row's device for a file, and /dev/null is itself.
TEST_F(TextChannelCalls, WritesThroughAtEachGroupOnADeviceThatCanBeRead) {
  static dev_t device;
  const std::vector<std::size_t> perGroup = {4, 4, 4, 2};
  const std::vector<std::size_t> atClosing = {14};
  const struct {
    const char* what;
    unsigned major;  // 0: no faking, the real /dev/null
    unsigned minor;
    const std::vector<std::size_t>& writes;
  } cases[] = {
      {"a terminal", 136, 0, perGroup},
      {"a serial line", 4, 64, perGroup},
      {"the zero device", 1, 5, perGroup},
      {"the null device under another name", 1, 3, atClosing},
      {"/dev/null", 0, 0, atClosing},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::string path = "/dev/null";
    calls_->fstat = ::fstat;
    if (c.major != 0) {
      path = folder_.Path("device");
      device = makedev(c.major, c.minor);
      calls_->fstat = [](int fd, struct stat* status) {
        int result = ::fstat(fd, status);
        status->st_mode = (status->st_mode & ~S_IFMT) | S_IFCHR;
        status->st_rdev = device;
        return result;
      };
    }
    fakeCalls.writeSizes.clear();
    TextChannel channel;
    channel.BindName(path);
    channel.OpenForWriting();
    for (int count = 1; count <= 3; ++count) {
      channel.WriteText(std::to_string(count * 100));
      channel.WriteByte('\r');
      channel.EndWriteGroup();
    }
    channel.WriteLineEnd();
    channel.CloseChannel();
    EXPECT_EQ(fakeCalls.writeSizes, c.writes);
    EXPECT_EQ(IoStatus, 0);
  }
  calls_->fstat = ::fstat;
}

TEST_F(TextChannelCalls, AFailedWriteOutLosesItsBlockAndTheRestOfTheText) {
  const std::string path = folder_.Path("output");
  fakeCalls.writes = testing::FailsAt(2, ENOSPC);
  TextChannel channel;
  channel.BindName(path);
  channel.OpenForWriting();
  channel.WriteText(std::string(200, 'a'));  // block 1 written
  EXPECT_EQ(IoStatus, 0);
  channel.WriteText(std::string(200, 'b'));  // block 2 fails: the rest dropped
  EXPECT_EQ(IoStatus, platform::kDiskFull);
  IoStatus = 0;
  channel.WriteText("c");  // the channel writes on
  channel.CloseChannel();
  EXPECT_EQ(IoStatus, 0);
  EXPECT_EQ(ReadFileBytes(path), std::string(128, 'a') + "c");
}

TEST_F(TextChannelCalls, AFailedWriteOutAtClosingKeepsTheChannelOpen) {
  const std::string path = folder_.Path("output");
  fakeCalls.writes = testing::FailsAt(1, EIO);
  TextChannel channel;
  channel.BindName(path);
  channel.OpenForWriting();
  channel.WriteText("lost");
  channel.CloseChannel();
  EXPECT_EQ(IoStatus, platform::kGeneralFailure);
  EXPECT_TRUE(channel.IsOpen());
  IoStatus = 0;
  channel.CloseChannel();  // nothing pending any more: closes
  EXPECT_EQ(IoStatus, 0);
  EXPECT_FALSE(channel.IsOpen());
  EXPECT_EQ(ReadFileBytes(path), "");
}

TEST_F(TextChannelCalls, AFailedCloseStillClosesTheChannel) {
  const std::string path = folder_.Path("output");
  fakeCalls.closes = testing::FailsAt(1, EIO);
  TextChannel channel;
  channel.BindName(path);
  channel.OpenForWriting();
  channel.WriteText("kept");
  channel.CloseChannel();
  EXPECT_EQ(IoStatus, platform::kGeneralFailure);
  EXPECT_FALSE(channel.IsOpen());
  EXPECT_EQ(ReadFileBytes(path), "kept");
}

// A read that fails where the buffer ends: asking whether the input is at
// its end (the line end that ended the last read passed), or right after
// a CR that ended the last read. The step ends as at the end, with the
// read's code, asks nothing more, and a later step reads again.
TEST_F(TextChannelCalls, AFailedReadWhereTheBufferEndsEndsTheStep) {
  const std::string path = folder_.Path("input");
  const std::string first(127, '7');
  for (const char* ending : {"\n", "\r"}) {
    SCOPED_TRACE(HexDump(ending));
    WriteFileBytes(path, first + ending + "\nnext\n");
    fakeCalls.reads = {{testing::Takes(128), testing::Fails(EIO)}};
    fakeCalls.readSizes.clear();
    IoStatus = 0;
    TextChannel channel;
    channel.BindName(path);
    channel.OpenForReading();
    Line line;
    channel.ReadLineText(line);
    EXPECT_EQ(line.View(), first);
    if (*ending == '\n') {
      channel.SkipLineEnd();
      EXPECT_EQ(IoStatus, 0);
      EXPECT_TRUE(channel.AtEnd());  // the read fails: as at the end
    }
    EXPECT_EQ(IoStatus, platform::kGeneralFailure);
    EXPECT_EQ(fakeCalls.readSizes.size(), 2u) << "nothing asked after it";
    IoStatus = 0;
    EXPECT_FALSE(channel.AtEnd());  // a later step reads again
    channel.CloseChannel();
  }
}

// WriteByte into a full buffer writes it out first; when that fails, the
// byte is dropped and the write-out's code kept.
TEST_F(TextChannelCalls, AFailedWriteOutInWriteByteDropsTheByte) {
  const std::string path = folder_.Path("output");
  fakeCalls.writes = testing::FailsAt(1, ENOSPC);
  TextChannel channel;
  channel.BindName(path);
  channel.OpenForWriting();
  for (int i = 0; i < 128; ++i) channel.WriteByte('a');
  EXPECT_EQ(IoStatus, 0);
  channel.WriteByte('b');  // the write-out fails
  EXPECT_EQ(IoStatus, platform::kDiskFull);
  IoStatus = 0;
  channel.WriteByte('c');
  channel.CloseChannel();
  EXPECT_EQ(IoStatus, 0);
  EXPECT_EQ(ReadFileBytes(path), "c");
}

// A CR that is the last byte of a read is looked at with the next read's
// first byte, not with the byte after it in the buffer, which an earlier
// read left there: here an LF, where the file goes on with "x".
TEST(TextChannelSkipping, LooksPastACarriageReturnEndingARead) {
  ScratchFolder folder;
  const std::string path = folder.Path("input");
  WriteFileBytes(path, std::string(128, '\n') + "\rx\n");
  SystemCallsOverride calls;
  calls.FollowScripts();
  fakeCalls.reads.steps = {testing::kGoesThrough, testing::Takes(1)};
  IoStatus = 0;
  TextChannel channel;
  channel.BindName(path);
  channel.OpenForReading();
  for (int i = 0; i < 128; ++i) channel.SkipLineEnd();
  EXPECT_FALSE(channel.AtEnd());  // the CR alone is now in the buffer
  channel.SkipLineEnd();          // a lone CR: the skip runs past "x\n"
  EXPECT_TRUE(channel.AtEnd());
  EXPECT_EQ(IoStatus, 0);
  channel.CloseChannel();
}

}  // namespace
}  // namespace numnorm
