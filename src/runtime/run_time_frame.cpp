#include "runtime/run_time_frame.h"

#include "platform/os.h"
#include "runtime/fault_handler.h"
#include "runtime/memory_failure.h"

namespace numnorm {

void InstallRunTimeFrame(StopFunction stop) {
  // The handlers first: a stop signal from the first moment on ends the
  // run with its own number, not the signal's; and before them the bound
  // of their stops.
  platform::PrepareStopBound();
  InstallFaultHandler(stop);
  platform::StartProcess();
  InstallMemoryFailure(stop);
}

}  // namespace numnorm
