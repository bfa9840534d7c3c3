// Replaces the system calls behind the POSIX seam for one test and puts the
// real ones back afterwards, and the fakes that tests put in: calls that
// fail on the Nth time, reads cut short, sizes recorded.
#ifndef NUMNORM_TESTS_SYSTEM_CALLS_OVERRIDE_POSIX_H_
#define NUMNORM_TESTS_SYSTEM_CALLS_OVERRIDE_POSIX_H_

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/system_calls-posix.h"

namespace numnorm::testing {

/// Counts calls of one kind and fails the Nth (from 1) with an errno; 0
/// fails none. Descriptors 0 to 2 are neither counted nor failed.
struct InjectedFailure {
  int failAt = 0;
  int error = 0;
  int calls = 0;
  bool Strikes(int fd);
};

/// What the fakes below are told to do, and what they saw. Descriptors 0 to
/// 2 are neither recorded nor failed nor cut short.
struct FakeCalls {
  InjectedFailure readFailure;
  InjectedFailure writeFailure;
  InjectedFailure closeFailure;
  std::size_t readLimit = SIZE_MAX;     // the most one read hands over
  std::vector<std::size_t> readSizes;   // the sizes asked for
  std::vector<std::size_t> writeSizes;  // the sizes handed over
};
extern FakeCalls fakeCalls;

/// Puts the real calls in for as long as it lives, and back afterwards.
class SystemCallsOverride {
 public:
  SystemCallsOverride();
  ~SystemCallsOverride();
  SystemCallsOverride(const SystemCallsOverride&) = delete;
  SystemCallsOverride& operator=(const SystemCallsOverride&) = delete;
  platform::SystemCalls* operator->() { return &platform::systemCalls; }

  /// Puts in fakes for read, write and close that do what fakeCalls says
  /// and record into it; fakeCalls starts afresh.
  void FakeReadWriteClose();
};

}  // namespace numnorm::testing

#endif  // NUMNORM_TESTS_SYSTEM_CALLS_OVERRIDE_POSIX_H_
