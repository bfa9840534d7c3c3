// Runs the test-only fault provoker: each provoked fault must end the run
// through the run-time frame, with the console text still pending, the
// report and the fault's number as exit status.
#include <gtest/gtest.h>

#include "end_to_end_rows.h"
#include "test_support.h"

namespace numnorm::testing {
namespace {

struct FaultRow {
  const char* fault;
  unsigned runners;
  int exitStatus;
  /// Under qemu-i386 (kWineOnQemu) the signal context has no trap number,
  /// so Wine cannot tell which fault it was and raises another exception.
  int exitStatusOnQemu;
};

const FaultRow kFaultRows[] = {
    // Under qemu: an illegal instruction (C000001D), which has no number.
    {"segv", kEveryRunner, 216, 255},
    // Under qemu: an invalid floating-point operation (C0000090).
    {"divide", kEveryRunner, 200, 207},
    // Under qemu the guard page's fault is no stack overflow to Wine, and
    // the process dies in the emulator without a report.
    {"stack", kLinux | kWine, 202, 0},
    {"memory", kEveryRunner, 203, 203},
};

void PrintTo(const FaultRow& row, std::ostream* out) { *out << row.fault; }

class FaultProvoker : public ::testing::TestWithParam<FaultRow> {};

TEST_P(FaultProvoker, ReportsTheFault) {
  const FaultRow& row = GetParam();
  if (!(row.runners & ThisRunner())) GTEST_SKIP() << "not for this runner";
  ProcessResult result = RunProgram(FAULT_PROVOKER_BINARY, {row.fault});
  const int exitStatus =
      ThisRunner() == kWineOnQemu ? row.exitStatusOnQemu : row.exitStatus;
  std::string number = std::to_string(exitStatus);
  EXPECT_EQ(result.exitStatus, exitStatus);
  EXPECT_EQ(MaskReportAddress(result.console),
            "pending\rRuntime error " + number + " at XXXXXXXX\r\n")
      << "console: " << HexDump(result.console);
  // The address is never 0, or there would be no report at all.
  EXPECT_EQ(result.console.find(" at 00000000"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(
    Faults, FaultProvoker, ::testing::ValuesIn(kFaultRows),
    [](const ::testing::TestParamInfo<FaultRow>& info) {
      return std::string(info.param.fault);
    });

}  // namespace
}  // namespace numnorm::testing
