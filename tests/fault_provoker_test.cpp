// Runs the test-only fault provoker: each provoked fault must end the run
// through the run-time frame, with the console text still pending, the
// report and the fault's number as exit status.
#include <gtest/gtest.h>

#include <optional>
#include <string_view>

#include "end_to_end_rows.h"
#include "test_support.h"

namespace numnorm::testing {
namespace {

struct FaultRow {
  const char* fault;
  int exitStatus;
  /// Under qemu-i386 the signal context carries no trap number, so Wine
  /// takes the fault for another one; none: qemu gives no report at all.
  std::optional<int> exitStatusUnderQemu;
  /// Only the Windows program allocates through operator new.
  bool windowsOnly = false;
};

#ifdef _WIN32
constexpr bool kOnWindows = true;
#else
constexpr bool kOnWindows = false;
#endif

const FaultRow kFaultRows[] = {
    // Under qemu: an illegal instruction (C000001D), which has no number.
    {"segv", 216, 255},
    // Under qemu: an invalid floating-point operation (C0000090).
    {"divide", 200, 207},
    // Under qemu the fault on the guard page is no stack overflow to Wine,
    // and the process dies in the emulator without a report.
    {"stack", 202, std::nullopt},
    {"memory", 203, 203},
    {"new", 203, 203, true},
};

void PrintTo(const FaultRow& row, std::ostream* out) { *out << row.fault; }

class FaultProvoker : public ::testing::TestWithParam<FaultRow> {};

TEST_P(FaultProvoker, ReportsTheFault) {
  const FaultRow& row = GetParam();
  if (row.windowsOnly && !kOnWindows)
    GTEST_SKIP() << "the program allocates through operator new only on "
                    "Windows";
  int exitStatus = row.exitStatus;
  if (std::string_view(row.fault) == "divide") {
    if (!DivisionByZeroShowsHere())
      GTEST_SKIP() << "a division by zero is no fault on this processor, "
                      "or not under its emulator";
    if (kDivisionByZero == DivisionByZero::kRaisesSignal) exitStatus = 255;
  }
  if (RunsUnderQemu()) {
    if (!row.exitStatusUnderQemu)
      GTEST_SKIP() << "qemu-i386 gives no report of this fault";
    exitStatus = *row.exitStatusUnderQemu;
  }
  ProcessResult result = RunProgram(FAULT_PROVOKER_BINARY, {row.fault});
  std::string number = std::to_string(exitStatus);
  EXPECT_EQ(result.exitStatus, exitStatus);
  EXPECT_EQ(MaskReportAddress(result.console),
            "pending\rRuntime error " + number + " at XXXXXXXX\r\n")
      << "console: " << HexDump(result.console);
  // The address is never 0, or there would be no report at all.
  EXPECT_EQ(result.console.find(" at 00000000"), std::string::npos);
}

// A fault while a stop is under way is a second stop: it ends the process
// at once with the status that the first recorded, and writes nothing.
TEST(FaultProvokerStop, AFaultDuringAStopEndsWithTheFirstStatus) {
  ProcessResult result =
      RunProgram(FAULT_PROVOKER_BINARY, {"segv-while-stopping"});
  EXPECT_EQ(result.exitStatus, 7);
  EXPECT_EQ(result.console, "") << "console: " << HexDump(result.console);
}

INSTANTIATE_TEST_SUITE_P(Faults, FaultProvoker, ::testing::ValuesIn(kFaultRows),
                         [](const ::testing::TestParamInfo<FaultRow>& info) {
                           return std::string(info.param.fault);
                         });

}  // namespace
}  // namespace numnorm::testing
