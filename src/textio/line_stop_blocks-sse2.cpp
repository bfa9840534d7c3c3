// The line-stop scan 16 bytes at a time with SSE2, which every x86-64
// processor has, as long as the buffer holds 16 bytes from the scan on;
// then a byte at a time.
#include <emmintrin.h>

#include "textio/line_stop_blocks.h"

namespace numnorm::line_stops {

const unsigned char* ScanToLineStop(const unsigned char* scan,
                                    const unsigned char* stop,
                                    const unsigned char* end) {
  const __m128i lineFeed = _mm_set1_epi8(kLineFeed);
  const __m128i carriageReturn = _mm_set1_epi8(kCarriageReturn);
  const __m128i endOfInput = _mm_set1_epi8(kEndOfInput);
  while (scan < stop && scan + 16 <= end) {
    __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(scan));
    __m128i stops =
        _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(block, lineFeed),
                                  _mm_cmpeq_epi8(block, carriageReturn)),
                     _mm_cmpeq_epi8(block, endOfInput));
    unsigned found = static_cast<unsigned>(_mm_movemask_epi8(stops));
    if (found != 0) {
      scan += __builtin_ctz(found);
      return scan < stop ? scan : stop;
    }
    scan = stop - scan > 16 ? scan + 16 : stop;
  }
  return ScanBytesToLineStop(scan, stop);
}

}  // namespace numnorm::line_stops
