// Targets without SSE2: the byte-wise scan takes the whole way.
#include "textio/line_stop_blocks.h"

namespace numnorm::line_stops {

const unsigned char* ScanBlocksToLineStop(const unsigned char* scan, const unsigned char*,
                                          const unsigned char*) {
  return scan;
}

}  // namespace numnorm::line_stops
