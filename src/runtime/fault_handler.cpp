// What the fault handlers of every platform do alike.
#include "runtime/fault_handler.h"

#include "platform/os.h"

namespace numnorm {

void BeginFaultStop(int number) {
  platform::BeginStop(number);
  platform::BoundStop(kStopMilliseconds);
}

}  // namespace numnorm
