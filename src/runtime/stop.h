// How the run-time frame stops the run: through the stop function that the
// program entry hands it, so that the frame never depends on the run.
#ifndef NUMNORM_RUNTIME_STOP_H_
#define NUMNORM_RUNTIME_STOP_H_

#include <cstdint>

namespace numnorm {

/// Records a run-time error number and a code location, then ends the
/// process; never returns.
using StopFunction = void (*)(int number, std::uint32_t location);

/// Installs the top-level fault handler: processor faults and stop requests
/// (control-C and its kin) end the run through stop with their FaultMap
/// number and the address of the faulting instruction.
void InstallFaultHandler(StopFunction stop);

/// Makes a failed allocation end the run through stop with 203.
void InstallMemoryFailure(StopFunction stop);

/// The run-time error number of an allocation that cannot be satisfied.
inline constexpr int kOutOfMemory = 203;

}  // namespace numnorm

#endif  // NUMNORM_RUNTIME_STOP_H_
