#include "runtime/run_time_frame.h"

#include "platform/os.h"
#include "runtime/fault_handler.h"
#include "runtime/memory_failure.h"

namespace numnorm {

void InstallRunTimeFrame(StopFunction stop) {
  platform::StartProcess();
  InstallFaultHandler(stop);
  InstallMemoryFailure(stop);
}

}  // namespace numnorm
