#include "textio/text_channel.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "reading_cases.h"
#include "test_support.h"

namespace numnorm {
namespace {

using namespace std::string_literals;
using testing::HexDump;
using testing::ReadAllLines;
using testing::ReadFileBytes;
using testing::ReadingCase;
using testing::ReadingCases;
using testing::ScratchFolder;
using testing::WriteFileBytes;

TEST(TextChannelReading, FollowsTheLineRules) {
  ScratchFolder folder;
  const std::string path = folder.Path("input");
  for (const ReadingCase& c : ReadingCases()) {
    SCOPED_TRACE("input " + HexDump(c.input));
    WriteFileBytes(path, c.input);
    IoStatus = 0;
    TextChannel channel;
    channel.BindName(path);
    channel.OpenForReading();
    ASSERT_EQ(IoStatus, 0);
    EXPECT_EQ(ReadAllLines(channel), c.lines);
    EXPECT_EQ(IoStatus, 0);
    channel.CloseChannel();
    EXPECT_EQ(IoStatus, 0);
  }
}

TEST(TextChannelReading, ReturnsLinesOfAnyLengthWhole) {
  ScratchFolder folder;
  const std::string path = folder.Path("input");
  for (std::size_t length : {254u, 255u, 256u, 510u, 100000u}) {
    SCOPED_TRACE(length);
    std::string line;
    for (std::size_t i = 0; i < length; ++i)
      line += static_cast<char>('a' + i % 26);
    WriteFileBytes(path, line + "\r\n" + line);
    TextChannel channel;
    channel.BindName(path);
    channel.OpenForReading();
    EXPECT_EQ(ReadAllLines(channel), (std::vector<std::string>{line, line}));
    channel.CloseChannel();
  }
}

// Skipping a line end where no line was read first, with the buffer filled
// (by the end question) or not yet: a lone CR is no line end, and one that
// ends a read is looked at with the next read's first byte.
TEST(TextChannelReading, SkipsALineEndPastLoneCarriageReturns) {
  ScratchFolder folder;
  const std::string path = folder.Path("input");
  const struct {
    std::string input;
    std::string next;  // the line read after the skip
  } cases[] = {
      {"\rx\nnext\n", "next"},
      {"\r\r\nnext\n", "next"},
      {std::string(127, 'x') + "\r\nnext\n", "next"},
      {std::string(127, 'x') + "\ry\nnext\n", "next"},
      {"\r", ""},
      {std::string("\0x\nnext\n", 8), "next"},  // a NUL is a byte like others
      {"\x1a\nnext\n", ""},                     // nothing is read past the end
  };
  for (const auto& c : cases) {
    for (bool filled : {false, true}) {
      SCOPED_TRACE("input " + HexDump(c.input) + (filled ? ", filled" : ""));
      WriteFileBytes(path, c.input);
      IoStatus = 0;
      TextChannel channel;
      channel.BindName(path);
      channel.OpenForReading();
      if (filled) {  // only a 0x1A is the end
        EXPECT_EQ(channel.AtEnd(), c.input[0] == '\x1a');
      }
      channel.SkipLineEnd();
      Line line("stale");
      channel.ReadLineText(line);
      EXPECT_EQ(line.View(), c.next);
      channel.SkipLineEnd();
      EXPECT_TRUE(channel.AtEnd());
      EXPECT_EQ(IoStatus, 0);
      channel.CloseChannel();
    }
  }
}

TEST(TextChannelReading, StaysAtTheEndOnceThere) {
  ScratchFolder folder;
  const std::string path = folder.Path("input");
  WriteFileBytes(path, "one\n");
  IoStatus = 0;
  TextChannel channel;
  channel.BindName(path);
  channel.OpenForReading();
  Line line("stale");
  channel.ReadLineText(line);
  channel.SkipLineEnd();
  EXPECT_EQ(line.View(), "one");
  for (int i = 0; i < 3; ++i) {
    EXPECT_TRUE(channel.AtEnd());
    channel.ReadLineText(line);
    EXPECT_EQ(line.View(), "");
    channel.SkipLineEnd();
  }
  EXPECT_EQ(IoStatus, 0);
  channel.CloseChannel();
}

TEST(TextChannelWriting, HandsTheSystemBlocksOf128Bytes) {
  ScratchFolder folder;
  const std::string path = folder.Path("output");
  IoStatus = 0;
  TextChannel channel;
  channel.BindName(path);
  channel.OpenForWriting();
  ASSERT_EQ(IoStatus, 0);
  const std::string line(60, 'x');
  const std::size_t expectedSizes[] = {0, 0, 128};
  for (std::size_t expected : expectedSizes) {
    channel.WriteText(line);
    channel.WriteLineEnd();
    EXPECT_EQ(ReadFileBytes(path).size(), expected);
  }
  channel.CloseChannel();
  EXPECT_EQ(IoStatus, 0);
  std::string all;
  for (int i = 0; i < 3; ++i) all += line + "\r\n";
  EXPECT_EQ(ReadFileBytes(path), all);
}

// The console's counts, as the run writes them: each count's block copy
// ends at every place of the buffer, the last one before a write-out too.
TEST(TextChannelWriting, WritesDecimalCountsAcrossTheBlocks) {
  ScratchFolder folder;
  const std::string path = folder.Path("output");
  TextChannel channel;
  channel.BindName(path);
  channel.OpenForWriting();
  DecimalCount count;
  std::string expected;
  for (int value = 1; value <= 20000; ++value) {
    count.Raise();
    channel.WriteInteger(count);
    channel.WriteByte('\r');
    expected += std::to_string(value) + "\r";
  }
  channel.CloseChannel();
  EXPECT_EQ(IoStatus, 0);
  EXPECT_EQ(ReadFileBytes(path), expected);
}

TEST(TextChannelWriting, OpeningTruncatesAnExistingFile) {
  ScratchFolder folder;
  const std::string path = folder.Path("output");
  WriteFileBytes(path, "a much longer earlier content\r\n");
  TextChannel channel;
  channel.BindName(path);
  channel.OpenForWriting();
  channel.WriteText("new");
  channel.CloseChannel();
  EXPECT_EQ(ReadFileBytes(path), "new");
}

// Steps on a channel in the wrong state store the channel's own codes and
// leave the channel as it was.
// Every step on a channel in the wrong state stores the channel's own
// code; a reading step leaves the line empty.
// Each misuse leaves a code of its own, which tells it from the others.
TEST(TextChannelCodes, EachMisuseHasItsOwnCode) {
  const std::set<std::int32_t> codes = {kNotNamed, kNotOpen, kNotOpenForReading,
                                        kNotOpenForWriting};
  EXPECT_EQ(codes.size(), 4u);
}

TEST(TextChannelCodes, MisuseGivesTheChannelCodes) {
  ScratchFolder folder;
  const std::string path = folder.Path("file");
  WriteFileBytes(path, "data\n");
  enum Prepared { kUnnamed, kClosed, kReadThenClosed, kReading, kWriting };
  using Step = void (*)(TextChannel&, Line&);
  const struct {
    const char* what;
    Prepared channel;
    Step step;
    std::int32_t code;
  } cases[] = {
      {"open unnamed for reading", kUnnamed,
       [](TextChannel& c, Line&) { c.OpenForReading(); }, kNotNamed},
      {"open unnamed for writing", kUnnamed,
       [](TextChannel& c, Line&) { c.OpenForWriting(); }, kNotNamed},
      {"close closed", kClosed, [](TextChannel& c, Line&) { c.CloseChannel(); },
       kNotOpen},
      {"end a group on closed", kClosed,
       [](TextChannel& c, Line&) { c.EndWriteGroup(); }, kNotOpen},
      {"write text to closed", kClosed,
       [](TextChannel& c, Line&) { c.WriteText("x"); }, kNotOpenForWriting},
      {"write a text of more than a block to closed", kClosed,
       [](TextChannel& c, Line&) { c.WriteText(std::string(300, 'x')); },
       kNotOpenForWriting},
      {"write a line to closed", kClosed,
       [](TextChannel& c, Line&) { c.WriteText(Line("x")); },
       kNotOpenForWriting},
      {"write a byte to closed", kClosed,
       [](TextChannel& c, Line&) { c.WriteByte('x'); }, kNotOpenForWriting},
      {"write a count to closed", kClosed,
       [](TextChannel& c, Line&) { c.WriteInteger(DecimalCount{}); },
       kNotOpenForWriting},
      {"read a line from closed", kClosed,
       [](TextChannel& c, Line& l) { c.ReadLineText(l); }, kNotOpenForReading},
      {"ask closed for its end", kClosed,
       [](TextChannel& c, Line&) { EXPECT_TRUE(c.AtEnd()); },
       kNotOpenForReading},
      {"skip a line end on closed", kClosed,
       [](TextChannel& c, Line&) { c.SkipLineEnd(); }, kNotOpenForReading},
      // What was read before the closing is not read any more.
      {"skip a line end on closed after reading", kReadThenClosed,
       [](TextChannel& c, Line&) { c.SkipLineEnd(); }, kNotOpenForReading},
      {"ask closed after reading for its end", kReadThenClosed,
       [](TextChannel& c, Line&) { EXPECT_TRUE(c.AtEnd()); },
       kNotOpenForReading},
      {"write a line end to reading", kReading,
       [](TextChannel& c, Line&) { c.WriteLineEnd(); }, kNotOpenForWriting},
      {"end a group on reading (nothing to end)", kReading,
       [](TextChannel& c, Line&) { c.EndWriteGroup(); }, 0},
      {"write out reading (nothing pending)", kReading,
       [](TextChannel& c, Line& l) {
         c.ReadLineText(l);
         EXPECT_EQ(c.WriteOutPending(), 0);
       },
       0},
      {"read a line from writing", kWriting,
       [](TextChannel& c, Line& l) { c.ReadLineText(l); }, kNotOpenForReading},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TextChannel channel;
    if (c.channel != kUnnamed) channel.BindName(path);
    if (c.channel == kReading || c.channel == kReadThenClosed) {
      channel.OpenForReading();
    }
    if (c.channel == kReadThenClosed) {
      Line data;
      channel.ReadLineText(data);  // its line end is left in the buffer
      channel.CloseChannel();
    }
    if (c.channel == kWriting) {
      channel.BindName(folder.Path("out"));
      channel.OpenForWriting();
    }
    Line line("stale");
    IoStatus = 0;
    c.step(channel, line);
    EXPECT_EQ(IoStatus, c.code);
    if (std::string_view(c.what).starts_with("read a line")) {
      EXPECT_EQ(line.View(), "");
    }
    if (channel.IsOpen()) channel.CloseChannel();
  }
  // The misuse touched nothing: the reading channel still reads the file.
  EXPECT_EQ(ReadFileBytes(path), "data\n");
  TextChannel reading;
  reading.BindName(path);
  reading.OpenForReading();
  reading.WriteLineEnd();
  Line line;
  reading.ReadLineText(line);
  EXPECT_EQ(line.View(), "data");
  reading.CloseChannel();
}

TEST(TextChannelCodes, IoStatusKeepsTheLastFailure) {
  ScratchFolder folder;
  IoStatus = 0;
  TextChannel missing;
  missing.BindName(folder.Path("missing"));
  missing.OpenForReading();
  EXPECT_EQ(IoStatus, platform::kFileNotFound);
  missing.CloseChannel();  // a later failure replaces the code
  EXPECT_EQ(IoStatus, kNotOpen);

  TextChannel good;
  good.BindName(folder.Path("output"));
  good.OpenForWriting();  // success leaves it alone
  good.WriteText("x");
  good.CloseChannel();
  EXPECT_EQ(IoStatus, kNotOpen);
  IoStatus = 0;
}

TEST(TextChannelOpening, RefusesANameTooLongForItsField) {
  IoStatus = 0;
  TextChannel channel;
  channel.BindName(std::string(platform::kNameFieldSize, 'n'));
  channel.OpenForWriting();
  EXPECT_EQ(IoStatus, platform::kFilenameTooLong);
  EXPECT_FALSE(channel.IsOpen());
  IoStatus = 0;
}

TEST(TextChannelOpening, OutputNamingAnOpenInputIsASharingViolation) {
  ScratchFolder folder;
  const std::string path = folder.Path("both");
  WriteFileBytes(path, "1 2\r\n");
  IoStatus = 0;
  TextChannel input;
  input.BindName(path);
  input.OpenForReading();
  ASSERT_EQ(IoStatus, 0);
  TextChannel output;
  output.BindName(path);
  output.OpenForWriting();
  EXPECT_EQ(IoStatus, platform::kSharingViolation);
  EXPECT_FALSE(output.IsOpen());
  EXPECT_EQ(ReadFileBytes(path), "1 2\r\n");
  input.CloseChannel();

  // Once the input is closed, the file can be written.
  IoStatus = 0;
  output.OpenForWriting();
  EXPECT_EQ(IoStatus, 0);
  output.CloseChannel();
  EXPECT_EQ(ReadFileBytes(path), "");
}

}  // namespace
}  // namespace numnorm
