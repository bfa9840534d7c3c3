// Replaces the system calls behind the POSIX seam for one test and puts the
// real ones back afterwards, and two fakes: one that tests script (each
// call of a kind takes the next step of its script: fail with an errno, or
// go through with at most so many bytes; the sizes asked for are kept), and
// one that records every call of a run and makes the k-th of them fail.
#ifndef NUMNORM_TESTS_SYSTEM_CALLS_OVERRIDE_POSIX_H_
#define NUMNORM_TESTS_SYSTEM_CALLS_OVERRIDE_POSIX_H_

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "platform/system_calls-posix.h"

namespace numnorm::testing {

/// What one call does: fail with error, or (error 0) go through to the real
/// call with at most `most` bytes.
struct Step {
  int error = 0;
  std::size_t most = SIZE_MAX;
};
inline Step Fails(int error) { return {error, 0}; }
inline Step Takes(std::size_t most) { return {0, most}; }
inline constexpr Step kGoesThrough{};

/// The steps that the calls of one kind take in order. Once they have run
/// out, calls go through, or with `repeats` the steps start over.
struct Script {
  std::vector<Step> steps;
  bool repeats = false;
  std::size_t next = 0;
  Step Next();
};

/// The call-th call (from 1) fails with error; the others go through.
Script FailsAt(int call, int error);

/// The scripts of the faked calls and what they saw. Descriptors 0 to 2
/// follow no script and are not recorded: they are the test's own console.
struct FakeCalls {
  Script reads;
  Script writes;
  Script closes;
  std::vector<std::size_t> readSizes;   // the sizes asked for
  std::vector<std::size_t> writeSizes;  // the sizes handed over
  /// Where the size of every write to standard output goes, one line each:
  /// a file, since it outlives a run in a child process. -1: nowhere.
  int consoleSizes = -1;
  /// Paths whose opening opens another file instead, to show the program
  /// system files of the test's making; an empty one: ENOENT. Once one is
  /// listed, every path under /proc and /sys that is not gives ENOENT.
  std::map<std::string, std::string> openedInstead;
};
extern FakeCalls fakeCalls;

/// A call as the recording fake sees it: its kind ("open", "read", ...;
/// fcntl with its command, "fcntl F_GETFD"), what it was made on ("input",
/// "output", "folder" for the folder of either, "0" to "2" for the standard
/// descriptors, "other") and, for read and write, the bytes asked for.
struct RecordedCall {
  std::string kind;
  std::string target;
  std::size_t size = 0;
  bool operator==(const RecordedCall&) const = default;
};

/// What the recording fake does to the call-th recorded call (from 1; 0:
/// none): fails it with error, or lets it through with half its bytes at
/// most (short), with none (zero, a write only), or with half and then
/// fails the call that follows it with error (shortThenError).
struct Fault {
  enum How { kError, kShort, kZero, kShortThenError };
  std::size_t call = 0;
  How how = kError;
  int error = 0;
};

/// What the recording fake needs: the run's two paths, the fault, and a
/// descriptor that takes one line per recorded call ("kind|target|size"),
/// or -1. The calls on the system's own files (paths under /proc and /sys
/// and what was opened there) go through and are not recorded.
struct Recording {
  std::string input;
  std::string output;
  Fault fault;
  int record = -1;
};

/// The calls that a record file holds.
std::vector<RecordedCall> ReadRecord(const std::string& path);

/// Puts the real calls in for as long as it lives, and back afterwards.
class SystemCallsOverride {
 public:
  SystemCallsOverride();
  ~SystemCallsOverride();
  SystemCallsOverride(const SystemCallsOverride&) = delete;
  SystemCallsOverride& operator=(const SystemCallsOverride&) = delete;
  platform::SystemCalls* operator->() { return &platform::systemCalls; }

  /// Puts in the scripted open, read, write and close; fakeCalls starts
  /// afresh, with scripts that let every call through.
  void FollowScripts();

  /// Puts in the recording fake for all the calls.
  void Record(const Recording& recording);
};

}  // namespace numnorm::testing

#endif  // NUMNORM_TESTS_SYSTEM_CALLS_OVERRIDE_POSIX_H_
