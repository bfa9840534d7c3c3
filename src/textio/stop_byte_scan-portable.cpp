// Targets without SSE2: the stop bytes are marked a byte at a time.
#include "textio/stop_byte_scan.h"

namespace numnorm::stop_bytes {

StopMarks MarkStopBytes(const unsigned char* buffer, std::uint32_t count) {
  return MarkStopBytesOneByOne(buffer, count);
}

}  // namespace numnorm::stop_bytes
