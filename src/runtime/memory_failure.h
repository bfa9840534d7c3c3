// What happens when the memory manager cannot satisfy an allocation.
#ifndef NUMNORM_RUNTIME_MEMORY_FAILURE_H_
#define NUMNORM_RUNTIME_MEMORY_FAILURE_H_

#include "runtime/run_time_frame.h"

namespace numnorm {

/// Makes a failed allocation end the run through stop with kOutOfMemory,
/// and so a line that would need more than the memory that the run may have
/// (platform::MemoryForTheRun less a reserve for the rest of the program,
/// and at each growth of a line a quarter of platform::MemoryLeft beyond a
/// reserve).
/// Reads what StartProcess found, so comes after it.
void InstallMemoryFailure(StopFunction stop);

}  // namespace numnorm

#endif  // NUMNORM_RUNTIME_MEMORY_FAILURE_H_
