// Inside the POSIX platform files: the memory that the run may have, read
// from the system. One file per system implements it (memory_limit-linux.cpp:
// /proc and the cgroup files), chosen by the build.
#ifndef NUMNORM_PLATFORM_MEMORY_LIMIT_H_
#define NUMNORM_PLATFORM_MEMORY_LIMIT_H_

#include <cstdint>

namespace numnorm::platform {

/// Reads now what MemoryLeft gives: the least of MemAvailable in
/// /proc/meminfo (the physical memory where it is not given) and, for the
/// process's cgroups and each ancestor with a memory limit (version 2
/// memory.max, version 1 memory.limit_in_bytes, at their usual mounts under
/// /sys/fs/cgroup), that limit less what the group uses (memory.current,
/// memory.usage_in_bytes, less the inactive file cache of memory.stat);
/// UINT64_MAX where none binds. The files are read through systemCalls.
std::uint64_t ReadMemoryLeft();

/// Reads now what MemoryForTheRun gives: the least of MemAvailable (as
/// above), the memory limits of the process's cgroups and their ancestors
/// (the same files), RLIMIT_AS and RLIMIT_DATA; UINT64_MAX where none
/// binds.
std::uint64_t ReadMemoryForTheRun();

}  // namespace numnorm::platform

#endif  // NUMNORM_PLATFORM_MEMORY_LIMIT_H_
