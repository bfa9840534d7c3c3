// Inside the text channel: the stop bytes, at which reading a line must
// look closer (LF, CR and 0x1A: a CR ends a line only before an LF, and
// 0x1A ends the input, not a line), and their marks. Each fill of the
// channel's buffer marks the stop bytes in it once, so that each line's end
// is then found from the marks alone. The build picks the file that defines
// MarkStopBytes: stop_byte_marks-sse2.cpp, 16 bytes at a time, where every
// processor of the target has SSE2 (x86-64); stop_byte_marks-bytes.cpp, a
// byte at a time, everywhere else.
#ifndef NUMNORM_TEXTIO_STOP_BYTE_MARKS_H_
#define NUMNORM_TEXTIO_STOP_BYTE_MARKS_H_

#include <bit>
#include <cstdint>

namespace numnorm::stop_bytes {

inline constexpr unsigned char kLineFeed = 0x0A;
inline constexpr unsigned char kCarriageReturn = 0x0D;
inline constexpr unsigned char kEndOfInput = 0x1A;

/// The stop bytes, at which a scan stops to look closer: LF, CR and 0x1A.
constexpr bool IsStopByte(unsigned char byte) {
  return byte == kLineFeed || byte == kCarriageReturn || byte == kEndOfInput;
}

/// The bytes that one set of marks covers: a whole buffer of the channel.
inline constexpr std::uint32_t kMarkedBytes = 128;

/// One bit for each byte of a buffer: bit i % 64 of words[i / 64] is set
/// when byte i is a stop byte.
struct StopMarks {
  std::uint64_t words[kMarkedBytes / 64] = {};
};

/// The marks of the first count bytes (count at most kMarkedBytes) of a
/// buffer of kMarkedBytes bytes, all of which may be read: the bytes from
/// count on are stale, and a stop byte among them gets no mark.
StopMarks MarkStopBytes(const unsigned char* buffer, std::uint32_t count);

/// The first marked place from `from` on (less than kMarkedBytes), or none
/// where no place from there on is marked.
inline std::uint32_t NextMark(const StopMarks& marks, std::uint32_t from,
                              std::uint32_t none) {
  static_assert(kMarkedBytes == 128, "two words of marks");
  std::uint64_t rest = marks.words[from / 64] >> from % 64;
  if (rest != 0)
    return from + static_cast<std::uint32_t>(std::countr_zero(rest));
  if (from < 64 && marks.words[1] != 0) {
    return 64 + static_cast<std::uint32_t>(std::countr_zero(marks.words[1]));
  }
  return none;
}

}  // namespace numnorm::stop_bytes

#endif  // NUMNORM_TEXTIO_STOP_BYTE_MARKS_H_
