// Inside the text channel: the stop bytes, at which reading a line must
// look closer (LF, CR and 0x1A: a CR ends a line only before an LF, and
// 0x1A ends the input, not a line), and the scan for them. The build picks
// the file that defines the scan: stop_byte_scan-sse2.cpp, 16 bytes at a
// time, where every processor of the target has SSE2 (x86-64);
// stop_byte_scan-portable.cpp, a byte at a time, everywhere else.
#ifndef NUMNORM_TEXTIO_STOP_BYTE_SCAN_H_
#define NUMNORM_TEXTIO_STOP_BYTE_SCAN_H_

namespace numnorm::stop_bytes {

inline constexpr unsigned char kLineFeed = 0x0A;
inline constexpr unsigned char kCarriageReturn = 0x0D;
inline constexpr unsigned char kEndOfInput = 0x1A;

/// The stop bytes, at which a scan stops to look closer: LF, CR and 0x1A.
constexpr bool IsStopByte(unsigned char byte) {
  return byte == kLineFeed || byte == kCarriageReturn || byte == kEndOfInput;
}

/// The first stop byte from scan on before limit, or limit, a byte at a
/// time.
inline const unsigned char* ScanBytesToStopByte(const unsigned char* scan,
                                                const unsigned char* limit) {
  while (scan < limit && !IsStopByte(*scan)) ++scan;
  return scan;
}

/// The first stop byte from scan on before limit, or limit. end is the end
/// of the buffer: bytes up to it may be read, but those from limit on are
/// stale and a stop byte among them does not count.
const unsigned char* ScanToStopByte(const unsigned char* scan,
                                    const unsigned char* limit,
                                    const unsigned char* end);

}  // namespace numnorm::stop_bytes

#endif  // NUMNORM_TEXTIO_STOP_BYTE_SCAN_H_
