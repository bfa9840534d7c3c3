// The run-time frame: what is put in place around the whole program before
// its first step, so that every failure outside the program's own checks
// (a processor fault, a stop requested from outside, memory that runs out)
// ends the run through one stop function. The frame never depends on the
// run: the program entry hands it the stop.
#ifndef NUMNORM_RUNTIME_RUN_TIME_FRAME_H_
#define NUMNORM_RUNTIME_RUN_TIME_FRAME_H_

#include <cstdint>

namespace numnorm {

/// The run's stop on a failure (FailRun): records the run-time error number
/// and a code location, then ends the process; never returns.
using StopFunction = void (*)(int number, std::uint32_t location);

/// Installs the frame: first prepares the process (platform::StartProcess),
/// then the top-level fault handler (faults and stop requests end the run
/// through stop with their FaultMap number and the faulting address, within
/// platform::kStopMilliseconds), then the memory failure (kOutOfMemory, also
/// for a line that would need more than the memory that the run may have).
/// Nothing is written and no file is left open.
void InstallRunTimeFrame(StopFunction stop);

/// The run-time error number of an allocation that cannot be satisfied.
inline constexpr int kOutOfMemory = 203;

// The frame's parts.

/// The stop that the program entry handed the frame.
extern StopFunction runStop;

/// The top-level fault handler, one file per platform.
void InstallFaultHandler();

/// Makes a failed allocation end the run through runStop with kOutOfMemory,
/// and so a line that would need more than the memory that the run may have
/// (memory_failure.cpp).
void InstallMemoryFailure();

/// What a failed allocation calls: a line's, and on Windows operator new's
/// (the command line's split), through the new-handler that the Windows
/// fault handler sets. The location shown is this function, inside the
/// memory manager.
void OutOfMemory();

}  // namespace numnorm

#endif  // NUMNORM_RUNTIME_RUN_TIME_FRAME_H_
