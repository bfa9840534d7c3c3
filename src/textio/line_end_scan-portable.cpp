// Targets without SSE2: the scan goes a byte at a time.
#include "textio/line_end_scan.h"

namespace numnorm::line_ends {

const unsigned char* ScanToLineEnd(const unsigned char* scan,
                                   const unsigned char* limit,
                                   const unsigned char*) {
  return ScanBytesToLineEnd(scan, limit);
}

}  // namespace numnorm::line_ends
