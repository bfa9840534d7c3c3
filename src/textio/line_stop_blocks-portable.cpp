// Targets without SSE2: the scan goes a byte at a time.
#include "textio/line_stop_blocks.h"

namespace numnorm::line_stops {

const unsigned char* ScanToLineStop(const unsigned char* scan,
                                    const unsigned char* stop,
                                    const unsigned char*) {
  return ScanBytesToLineStop(scan, stop);
}

}  // namespace numnorm::line_stops
