// The stop-byte scan 16 bytes at a time with SSE2, which every x86-64
// processor has, as long as the buffer holds 16 bytes from the scan on;
// then a byte at a time.
#include <emmintrin.h>

#include "textio/stop_byte_scan.h"

namespace numnorm::stop_bytes {

const unsigned char* ScanToStopByte(const unsigned char* scan,
                                    const unsigned char* limit,
                                    const unsigned char* end) {
  const __m128i lineFeed = _mm_set1_epi8(kLineFeed);
  const __m128i carriageReturn = _mm_set1_epi8(kCarriageReturn);
  const __m128i endOfInput = _mm_set1_epi8(kEndOfInput);
  while (scan < limit && scan + 16 <= end) {
    __m128i vector = _mm_loadu_si128(reinterpret_cast<const __m128i*>(scan));
    __m128i stops =
        _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(vector, lineFeed),
                                  _mm_cmpeq_epi8(vector, carriageReturn)),
                     _mm_cmpeq_epi8(vector, endOfInput));
    unsigned found = static_cast<unsigned>(_mm_movemask_epi8(stops));
    if (found != 0) {
      scan += __builtin_ctz(found);
      return scan < limit ? scan : limit;
    }
    scan = limit - scan > 16 ? scan + 16 : limit;
  }
  return ScanBytesToStopByte(scan, limit);
}

}  // namespace numnorm::stop_bytes
