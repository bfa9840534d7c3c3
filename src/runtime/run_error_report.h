// The one-line run-time error report: "Runtime error NNN at XXXXXXXX".
#ifndef NUMNORM_RUNTIME_RUN_ERROR_REPORT_H_
#define NUMNORM_RUNTIME_RUN_ERROR_REPORT_H_

#include <cstdint>

namespace numnorm {

inline constexpr int kRunErrorReportSize = 29;

/// Fills report from the template "Runtime error     at 00000000": the
/// number right-aligned in positions 15 to 17 (a single 0 for 0), the
/// location as eight upper-case hexadecimal digits in positions 22 to 29.
void BuildRunErrorReport(int number, std::uint32_t location,
                         char (&report)[kRunErrorReportSize]);

/// Writes out what StandardOutput still holds (its result ignored), then the
/// report and CR LF straight to the standard output, in one write. Needs
/// no memory and is safe in a signal handler; fails invisibly.
void WriteRunErrorReport(int number, std::uint32_t location);

}  // namespace numnorm

#endif  // NUMNORM_RUNTIME_RUN_ERROR_REPORT_H_
