#include "textio/stop_byte_marks.h"

#include <gtest/gtest.h>

#include <cstring>

namespace numnorm::stop_bytes {
namespace {

TEST(StopBytes, AreLineFeedCarriageReturnAndEndOfInput) {
  for (int byte = 0; byte <= 0xFF; ++byte) {
    bool expected = byte == 0x0A || byte == 0x0D || byte == 0x1A;
    EXPECT_EQ(IsStopByte(static_cast<unsigned char>(byte)), expected) << byte;
  }
}

// Each stop byte at each place of a buffer, before the count of valid bytes
// and after it: the marks show it where it counts and not where it is
// stale, and the next mark from every place is found.
TEST(StopBytes, TheMarksShowEachStopByteBeforeTheCount) {
  for (unsigned char stop : {kLineFeed, kCarriageReturn, kEndOfInput}) {
    for (std::uint32_t at = 0; at < kMarkedBytes; ++at) {
      for (std::uint32_t count : {at, at + 1, at + 2, kMarkedBytes}) {
        if (count > kMarkedBytes) continue;
        SCOPED_TRACE(::testing::Message() << "byte " << int{stop} << " at "
                                          << at << ", count " << count);
        unsigned char buffer[kMarkedBytes];
        std::memset(buffer, 'x', sizeof buffer);
        buffer[at] = stop;
        // A stale stop byte at the end of the buffer, past the count.
        if (count < kMarkedBytes - 1) buffer[kMarkedBytes - 1] = stop;
        StopMarks marks = MarkStopBytes(buffer, count);
        for (std::uint32_t from = 0; from < count; ++from) {
          std::uint32_t expected = from <= at && at < count ? at : count;
          ASSERT_EQ(NextMark(marks, from, count), expected) << "from " << from;
        }
      }
    }
  }
}

// Several stop bytes: each is found from the place after the one before.
TEST(StopBytes, EachMarkIsFoundInTurn) {
  unsigned char buffer[kMarkedBytes];
  std::memset(buffer, '7', sizeof buffer);
  const std::uint32_t places[] = {0, 1, 15, 16, 63, 64, 65, 100, 127};
  for (std::uint32_t place : places) buffer[place] = kLineFeed;
  StopMarks marks = MarkStopBytes(buffer, kMarkedBytes);
  std::uint32_t from = 0;
  for (std::uint32_t place : places) {
    from = NextMark(marks, from, kMarkedBytes);
    EXPECT_EQ(from, place);
    ++from;
  }
}

}  // namespace
}  // namespace numnorm::stop_bytes
