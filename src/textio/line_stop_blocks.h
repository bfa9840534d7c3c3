// Inside the text channel: the bytes at which reading a line stops, and the
// scan for them a block at a time. The build picks the file that defines
// the scan: line_stop_blocks-sse2.cpp where the target always has SSE2
// (x86-64), line_stop_blocks-portable.cpp everywhere else.
#ifndef NUMNORM_TEXTIO_LINE_STOP_BLOCKS_H_
#define NUMNORM_TEXTIO_LINE_STOP_BLOCKS_H_

namespace numnorm::line_stops {

inline constexpr unsigned char kLineFeed = 0x0A;
inline constexpr unsigned char kCarriageReturn = 0x0D;
inline constexpr unsigned char kEndOfInput = 0x1A;

/// The bytes at which scanning a line stops to look closer.
constexpr bool IsLineStop(unsigned char byte) {
  return byte == kLineFeed || byte == kCarriageReturn || byte == kEndOfInput;
}

/// Scans from scan towards stop 16 bytes at a time, as long as 16 bytes
/// from scan on lie below end (the end of the buffer; bytes from stop to
/// end are stale and a line stop among them does not count). Gives the
/// first line stop before stop, or stop, or the place where blocks no
/// longer fit and a byte-wise scan goes on.
const unsigned char* ScanBlocksToLineStop(const unsigned char* scan, const unsigned char* stop,
                                          const unsigned char* end);

}  // namespace numnorm::line_stops

#endif  // NUMNORM_TEXTIO_LINE_STOP_BLOCKS_H_
