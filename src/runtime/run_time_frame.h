// The run-time frame: what is put in place around the whole program before
// its first step, so that every failure outside the program's own checks
// (a processor fault, a stop requested from outside, memory that runs out)
// ends the run through one stop function. The frame never depends on the
// run: the program entry hands it the stop.
#ifndef NUMNORM_RUNTIME_RUN_TIME_FRAME_H_
#define NUMNORM_RUNTIME_RUN_TIME_FRAME_H_

#include <cstdint>

namespace numnorm {

/// The stop that platform::BeginStop has begun with the run-time error
/// number: records the number and a code location, then ends the process;
/// never returns.
using StopFunction = void (*)(int number, std::uint32_t location);

/// Installs the frame: first what bounds a stop in time, then the top-level
/// fault handler (faults and stop requests end the run through stop with
/// their FaultMap number and the faulting address), then prepares the process
/// (closed standard handles held, writes to a closed pipe or past a file-size
/// limit made failures instead of deaths, the memory that the run may have
/// read), then the memory failure (203, also for a line that would need more
/// than that memory). Every stop of the frame begins with platform::BeginStop
/// before it calls stop. Nothing is written and no file is left open.
void InstallRunTimeFrame(StopFunction stop);

/// The run-time error number of an allocation that cannot be satisfied.
inline constexpr int kOutOfMemory = 203;

}  // namespace numnorm

#endif  // NUMNORM_RUNTIME_RUN_TIME_FRAME_H_
