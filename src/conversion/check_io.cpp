// CheckIo's stop, in a file of its own: compiled apart from the run, no
// compiler can see that it never returns and merge the calls of the nine
// checks into one place.
#include "conversion/conversion_run.h"
#include "platform/os.h"

namespace numnorm {

void FailCheck() {
  int number = IoStatus & 0xFF;
  if (number == 0) number = 255;
  // The location of the check that called.
  FailRun(number, platform::CallerLocation());
}

}  // namespace numnorm
