// Replaces the system calls behind the POSIX seam for one test and puts the
// real ones back afterwards. The fakes are plain functions, so they keep
// their state in the variables of this header.
#ifndef NUMNORM_TESTS_SYSTEM_CALLS_OVERRIDE_POSIX_H_
#define NUMNORM_TESTS_SYSTEM_CALLS_OVERRIDE_POSIX_H_

#include <cerrno>

#include "platform/system_calls-posix.h"

namespace numnorm::testing {

class SystemCallsOverride {
 public:
  SystemCallsOverride() { platform::systemCalls = platform::kRealSystemCalls; }
  ~SystemCallsOverride() { platform::systemCalls = platform::kRealSystemCalls; }
  SystemCallsOverride(const SystemCallsOverride&) = delete;
  SystemCallsOverride& operator=(const SystemCallsOverride&) = delete;
  platform::SystemCalls* operator->() { return &platform::systemCalls; }
};

/// Counts calls of one kind and fails the Nth (from 1) with an errno; 0
/// fails none. Descriptors 0 to 2 are neither counted nor failed.
struct InjectedFailure {
  int failAt = 0;
  int error = 0;
  int calls = 0;
  bool Strikes(int fd) {
    if (fd <= 2) return false;
    ++calls;
    if (calls != failAt) return false;
    errno = error;
    return true;
  }
};

}  // namespace numnorm::testing

#endif  // NUMNORM_TESTS_SYSTEM_CALLS_OVERRIDE_POSIX_H_
