// The top-level fault handler, one file per platform behind this header.
#ifndef NUMNORM_RUNTIME_FAULT_HANDLER_H_
#define NUMNORM_RUNTIME_FAULT_HANDLER_H_

#include "runtime/run_time_frame.h"

namespace numnorm {

/// Makes processor faults and stop requests (control-C and its kin) end the
/// run through stop with their FaultMap number and the address of the
/// faulting instruction.
void InstallFaultHandler(StopFunction stop);

}  // namespace numnorm

#endif  // NUMNORM_RUNTIME_FAULT_HANDLER_H_
