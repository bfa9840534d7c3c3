// The POSIX system calls behind the platform seam, as a table that tests can
// replace to make a call fail (the Nth write with ENOSPC, a read with EIO, a
// close) without filling a disk. Every call on files, descriptors and
// standard output goes through it; what is left outside are the calls that
// set the process up (sigaction, madvise, sysconf, the clock, _exit).
#ifndef NUMNORM_PLATFORM_SYSTEM_CALLS_POSIX_H_
#define NUMNORM_PLATFORM_SYSTEM_CALLS_POSIX_H_

#include <poll.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <cerrno>
#include <cstdint>

namespace numnorm::platform {

// Files of any size, on 32-bit builds too (CMakeLists.txt asks for 64-bit
// offsets): with a 32-bit off_t, open and fstat fail on a file of 2 GiB.
static_assert(sizeof(off_t) == 8, "off_t is not 64-bit: _FILE_OFFSET_BITS");

struct SystemCalls {
  int (*open)(const char* path, int flags, mode_t mode);
  ssize_t (*read)(int fd, void* buffer, size_t size);
  ssize_t (*write)(int fd, const void* buffer, size_t size);
  int (*close)(int fd);
  int (*fstat)(int fd, struct stat* status);
  int (*stat)(const char* path, struct stat* status);
  int (*fcntl)(int fd, int command, int argument);
  int (*flock)(int fd, int operation);
  int (*ftruncate)(int fd, off_t length);
  off_t (*lseek)(int fd, off_t offset, int whence);
  int (*pipe)(int ends[2]);
  int (*dup2)(int fd, int target);
  int (*poll)(struct pollfd* fds, nfds_t count, int milliseconds);
};

/// The calls in use; starts as the real ones.
extern SystemCalls systemCalls;

/// The real calls.
extern const SystemCalls kRealSystemCalls;

/// Makes one of systemCalls' calls, again for as long as it is interrupted:
/// EINTR is never a failure. Not for close, which has released the
/// descriptor even when interrupted, nor for write and poll, whose loops
/// take EINTR themselves.
template <auto kCall, typename... Arguments>
auto Retried(Arguments... arguments) {
  for (;;) {
    auto result = (systemCalls.*kCall)(arguments...);
    if (result != -1 || errno != EINTR) return result;
  }
}

/// The one translation of errno into a Windows system error code.
int WindowsErrorCode(int error);

/// Closes fd through systemCalls: 0, or the code of the failure. What a
/// close that fails leaves is the system's own (os-linux.cpp).
int CloseDescriptor(int fd);

}  // namespace numnorm::platform

#endif  // NUMNORM_PLATFORM_SYSTEM_CALLS_POSIX_H_
