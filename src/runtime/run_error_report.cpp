#include "runtime/run_error_report.h"

#include <cstring>

#include "platform/os.h"
#include "textio/text_channel.h"

namespace numnorm {

void BuildRunErrorReport(int number, std::uint32_t location,
                         char (&report)[kRunErrorReportSize]) {
  static constexpr char kTemplate[] = "Runtime error     at 00000000";
  static constexpr char kHexDigits[] = "0123456789ABCDEF";
  static_assert(sizeof kTemplate == kRunErrorReportSize + 1);
  std::memcpy(report, kTemplate, kRunErrorReportSize);

  // Digits go in from the right: the number ends at position 17, the
  // location at position 29 (counted from 1).
  unsigned value = static_cast<unsigned>(number) & 0xFF;
  int at = 16;
  do {
    report[at--] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  at = 28;
  while (location != 0) {
    report[at--] = kHexDigits[location & 0xF];
    location >>= 4;
  }
}

void WriteRunErrorReport(int number, std::uint32_t location) {
  StandardOutput.WriteOutPending();
  // The report and its line end in one write: a signal that ends the
  // process during the stop leaves the report whole or absent, never cut.
  struct {
    char report[kRunErrorReportSize];
    // cppcheck-suppress unusedStructMember ; written out with the report
    char lineEnd[2] = {'\r', '\n'};
  } line;
  static_assert(sizeof line == kRunErrorReportSize + 2);
  BuildRunErrorReport(number, location, line.report);
  platform::WriteStandardOutput(&line, sizeof line);
}

}  // namespace numnorm
