// Inside the text channel: the bytes at which reading a line looks closer
// (line ends, and the end of the input), and the scan for them. The build
// picks the file that defines the scan:
// line_end_scan-sse2.cpp, 16 bytes at a time, where every processor of
// the target has SSE2 (x86-64); line_end_scan-portable.cpp, a byte at a
// time, everywhere else.
#ifndef NUMNORM_TEXTIO_LINE_END_SCAN_H_
#define NUMNORM_TEXTIO_LINE_END_SCAN_H_

namespace numnorm::line_ends {

inline constexpr unsigned char kLineFeed = 0x0A;
inline constexpr unsigned char kCarriageReturn = 0x0D;
inline constexpr unsigned char kEndOfInput = 0x1A;

/// The bytes at which a scan stops to look closer: LF, CR and 0x1A.
constexpr bool IsLineEnd(unsigned char byte) {
  return byte == kLineFeed || byte == kCarriageReturn || byte == kEndOfInput;
}

/// The first line end from scan on before limit, or limit, a byte at a time.
inline const unsigned char* ScanBytesToLineEnd(const unsigned char* scan,
                                               const unsigned char* limit) {
  while (scan < limit && !IsLineEnd(*scan)) ++scan;
  return scan;
}

/// The first line end from scan on before limit, or limit. end is the end
/// of the buffer: bytes up to it may be read, but those from limit on are
/// stale and a line end among them does not count.
const unsigned char* ScanToLineEnd(const unsigned char* scan,
                                   const unsigned char* limit,
                                   const unsigned char* end);

}  // namespace numnorm::line_ends

#endif  // NUMNORM_TEXTIO_LINE_END_SCAN_H_
