// The conversion run: from the argument check to the end of the process.
#ifndef NUMNORM_CONVERSION_CONVERSION_RUN_H_
#define NUMNORM_CONVERSION_CONVERSION_RUN_H_

#include <cstdint>
#include <span>

#include "textio/text_channel.h"

namespace numnorm {

/// Converts the file named by the first argument into the file named by the
/// second, showing the line count on the console. arguments are the
/// process's arguments after the program's name; empty ones do not count,
/// and any count but two ends the process silently with status 0. Never
/// returns: every end passes through TerminateRun.
[[noreturn]] void ConversionRun(std::span<const char* const> arguments);

/// Records a failure and stops. A failure while already stopping ends the
/// process at once with the status recorded first (platform::BeginStop).
[[noreturn]] void FailRun(int number, std::uint32_t location);

/// The stop of a failure that platform::BeginStop has begun with number
/// (the run-time frame begins its stops itself): records the failure and
/// goes on as TerminateRun does after its beginning.
[[noreturn]] void StopRun(int number, std::uint32_t location);

/// The stop sequence: the failure report while a failure is recorded, then
/// StandardOutput closed (its pending bytes written out, a failure there
/// ignored), then the end of the process with the status recorded (0 when
/// no failure was).
[[noreturn]] void TerminateRun();

/// CheckIo's stop, with the location of the call, taken from the return
/// address, so that each check is a place of its own. It is never merged
/// with another check's call: it is not known to return never, and the
/// compiler cannot find out (it is defined in a file of its own).
[[gnu::noinline]] void FailCheck();

/// Stops the run when a channel step has failed: records IoStatus modulo 256
/// (255 for a nonzero multiple of 256, so that no failure reads as success)
/// with the location of this check. Returns only while IoStatus is 0, which
/// costs one test and no call. The check is inlined in every build (each
/// call must be a place of its own): addr2line -i names the line of the
/// check under CheckIo's own.
[[gnu::always_inline]] inline void CheckIo() {
  if (IoStatus != 0) [[unlikely]]
    FailCheck();
}

}  // namespace numnorm

#endif  // NUMNORM_CONVERSION_CONVERSION_RUN_H_
