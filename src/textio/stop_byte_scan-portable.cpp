// Targets without SSE2: the scan goes a byte at a time.
#include "textio/stop_byte_scan.h"

namespace numnorm::stop_bytes {

const unsigned char* ScanToStopByte(const unsigned char* scan,
                                    const unsigned char* limit,
                                    const unsigned char*) {
  return ScanBytesToStopByte(scan, limit);
}

}  // namespace numnorm::stop_bytes
