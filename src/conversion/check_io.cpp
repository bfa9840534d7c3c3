// CheckIo's stop, in a file of its own: compiled apart from the run, no
// compiler can see that it never returns and merge the calls of the nine
// checks into one place.
#include "conversion/conversion_run.h"
#include "platform/os.h"

namespace numnorm {

void FailCheck() {
  const int number = IoStatus & 0xFF;
  FailRun(number != 0 ? number : kLowByteZero,
          platform::CallLocation(__builtin_return_address(0)));
}

}  // namespace numnorm
