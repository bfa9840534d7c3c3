// Inside the POSIX platform files: the memory that the run may have, read
// from the system. One file per system implements it (memory_limit-linux.cpp:
// /proc and the cgroup files), chosen by the build.
#ifndef NUMNORM_PLATFORM_MEMORY_LIMIT_H_
#define NUMNORM_PLATFORM_MEMORY_LIMIT_H_

#include <cstdint>

namespace numnorm::platform {

/// Reads now what MemoryForTheRun gives: the least of MemAvailable in
/// /proc/meminfo (the physical memory where it is not given), the memory
/// limits of the process's cgroups and their ancestors (version 2
/// memory.max, version 1 memory.limit_in_bytes, at their usual mounts under
/// /sys/fs/cgroup), RLIMIT_AS and RLIMIT_DATA; UINT64_MAX where none binds.
/// The files are read through systemCalls.
std::uint64_t ReadMemoryForTheRun();

}  // namespace numnorm::platform

#endif  // NUMNORM_PLATFORM_MEMORY_LIMIT_H_
