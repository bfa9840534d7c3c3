// The stop bytes marked 16 bytes at a time with SSE2, which every x86-64
// processor has: the whole buffer is read, and the marks of its stale bytes
// are cleared after.
#include <emmintrin.h>

#include "textio/stop_byte_marks.h"

namespace numnorm::stop_bytes {

StopMarks MarkStopBytes(const unsigned char* buffer, std::uint32_t count) {
  const __m128i lineFeed = _mm_set1_epi8(kLineFeed);
  const __m128i carriageReturn = _mm_set1_epi8(kCarriageReturn);
  const __m128i endOfInput = _mm_set1_epi8(kEndOfInput);
  StopMarks marks;
  for (std::uint32_t at = 0; at < kMarkedBytes; at += 16) {
    __m128i vector =
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(buffer + at));
    __m128i stops =
        _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(vector, lineFeed),
                                  _mm_cmpeq_epi8(vector, carriageReturn)),
                     _mm_cmpeq_epi8(vector, endOfInput));
    auto found = static_cast<std::uint64_t>(
        static_cast<unsigned>(_mm_movemask_epi8(stops)));
    marks.words[at / 64] |= found << at % 64;
  }
  // Only the first count bytes hold what was read.
  for (std::uint32_t word = 0; word < kMarkedBytes / 64; ++word) {
    std::uint32_t valid = count > 64 * word ? count - 64 * word : 0;
    if (valid < 64) marks.words[word] &= (std::uint64_t{1} << valid) - 1;
  }
  return marks;
}

}  // namespace numnorm::stop_bytes
