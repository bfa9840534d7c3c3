// The top-level fault handler, one file per platform behind this header.
#ifndef NUMNORM_RUNTIME_FAULT_HANDLER_H_
#define NUMNORM_RUNTIME_FAULT_HANDLER_H_

#include "runtime/run_time_frame.h"

namespace numnorm {

/// Makes processor faults and stop requests (control-C and its kin) end the
/// run through stop with their FaultMap number and the address of the
/// faulting instruction.
void InstallFaultHandler(StopFunction stop);

/// How long a stop that a fault or a stop request starts may take, most of
/// it waiting on standard output.
inline constexpr int kStopMilliseconds = 1000;

/// What each fault handler does first, on every platform: begins the stop
/// with number (platform::BeginStop: a second stop ends here, at once, with
/// the first stop's status) and bounds it to kStopMilliseconds
/// (platform::BoundStop). The stop's report and end follow through stop.
void BeginFaultStop(int number);

}  // namespace numnorm

#endif  // NUMNORM_RUNTIME_FAULT_HANDLER_H_
