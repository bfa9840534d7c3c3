#include "runtime/run_time_frame.h"

#include "platform/os.h"

namespace numnorm {

StopFunction runStop = nullptr;

void InstallRunTimeFrame(StopFunction stop) {
  runStop = stop;
  // What a stop needs first, then the handlers: a stop signal from then on
  // ends the run with its own number, not the signal's. What takes time
  // (the memory that the run may have) comes after them.
  platform::StartProcess();
  InstallFaultHandler();
  InstallMemoryFailure();
}

}  // namespace numnorm
