// CheckIo, in a file of its own: compiled apart from the run, it is never
// inlined into it or split, so that each of the nine calls keeps a return
// address of its own.
#include "conversion/conversion_run.h"
#include "platform/os.h"

namespace numnorm {

void CheckIo() {
  if (IoStatus == 0) return;
  const int number = IoStatus & 0xFF;
  FailRun(number != 0 ? number : kLowByteZero,
          platform::CallLocation(__builtin_return_address(0)));
}

}  // namespace numnorm
