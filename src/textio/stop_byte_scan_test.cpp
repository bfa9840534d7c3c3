#include "textio/stop_byte_scan.h"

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

// Each stop byte at each place of a buffer, before the limit and after it:
// both scans, the one of the build and the one a byte at a time, find it
// where it counts and nothing where it is stale.
TEST(StopBytes, TheScansFindTheFirstStopByteBeforeTheLimit) {
  constexpr int kSize = 48;
  for (unsigned char stop : {kLineFeed, kCarriageReturn, kEndOfInput}) {
    for (int at = 0; at < kSize; ++at) {
      for (int limit : {at, at + 1, kSize}) {
        if (limit > kSize) continue;
        SCOPED_TRACE(::testing::Message() << "byte " << int{stop} << " at "
                                          << at << ", limit " << limit);
        unsigned char buffer[kSize];
        std::memset(buffer, 'x', sizeof buffer);
        buffer[at] = stop;
        const unsigned char* expected = buffer + (at < limit ? at : limit);
        EXPECT_EQ(ScanToStopByte(buffer, buffer + limit, buffer + kSize),
                  expected);
        EXPECT_EQ(ScanBytesToStopByte(buffer, buffer + limit), expected);
      }
    }
  }
}

}  // namespace
}  // namespace numnorm::stop_bytes
