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

/// The one entry of every failure's stop: a failed CheckIo, and through the
/// stop that the program entry hands the run-time frame, a failed
/// allocation, a processor fault and a stop requested from outside. Begins
/// the stop (platform::BeginStop: a failure while already stopping ends the
/// process at once with the status recorded first), records number as the
/// exit status and location for the report, and goes on as TerminateRun.
[[noreturn]] void FailRun(int number, std::uint32_t location);

/// The stop sequence: the failure report while a failure is recorded, then
/// StandardOutput closed (its pending bytes written out, a failure there
/// ignored), then the end of the process with the status recorded (0 when
/// no failure was).
[[noreturn]] void TerminateRun();

/// The run-time error number of an IoStatus that is a nonzero multiple of
/// 256, whose low 8 bits would read as success.
inline constexpr int kLowByteZero = 255;

/// CheckIo's stop: FailRun with IoStatus modulo 256 (kLowByteZero for a
/// nonzero multiple of 256) and the location of the call, taken from the
/// return address, so that each check is a place of its own. It is never
/// merged with another check's call: it is not known to return never, and
/// the compiler cannot find out (it is defined in a file of its own).
[[gnu::noinline]] void FailCheck();

/// Stops the run when a channel step has failed (FailCheck). Returns only
/// while IoStatus is 0, which costs one test and no call. Inlined in every
/// build, so that each check is a place of its own: addr2line -i names the
/// line of the check under CheckIo's own.
[[gnu::always_inline]] inline void CheckIo() {
  if (IoStatus != 0) [[unlikely]]
    FailCheck();
}

}  // namespace numnorm

#endif  // NUMNORM_CONVERSION_CONVERSION_RUN_H_
