// Inside the text channel: the bytes at which reading a line stops, and the
// scan for them. The build picks the file that defines the scan:
// line_stop_blocks-sse2.cpp, 16 bytes at a time, where every processor of
// the target has SSE2 (x86-64); line_stop_blocks-portable.cpp, a byte at a
// time, everywhere else.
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

/// The first line stop from scan on before stop, or stop, a byte at a time.
inline const unsigned char* ScanBytesToLineStop(const unsigned char* scan,
                                                const unsigned char* stop) {
  while (scan < stop && !IsLineStop(*scan)) ++scan;
  return scan;
}

/// The first line stop from scan on before stop, or stop. end is the end
/// of the buffer: bytes up to it may be read, but those from stop on are
/// stale and a line stop among them does not count.
const unsigned char* ScanToLineStop(const unsigned char* scan,
                                    const unsigned char* stop,
                                    const unsigned char* end);

}  // namespace numnorm::line_stops

#endif  // NUMNORM_TEXTIO_LINE_STOP_BLOCKS_H_
