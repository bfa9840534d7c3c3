// Targets without SSE2: the stop bytes are marked a byte at a time.
#include "textio/stop_byte_marks.h"

namespace numnorm::stop_bytes {

StopMarks MarkStopBytes(const unsigned char* buffer, std::uint32_t count) {
  StopMarks marks;
  for (std::uint32_t at = 0; at < count; ++at) {
    marks.words[at / 64] |= std::uint64_t{IsStopByte(buffer[at])} << at % 64;
  }
  return marks;
}

}  // namespace numnorm::stop_bytes
