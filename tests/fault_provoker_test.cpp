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
  int exitStatus;
};

const FaultRow kFaultRows[] = {
    {"segv", 216},
    {"divide", 200},
    {"stack", 202},
    {"memory", 203},
};

void PrintTo(const FaultRow& row, std::ostream* out) { *out << row.fault; }

class FaultProvoker : public ::testing::TestWithParam<FaultRow> {};

TEST_P(FaultProvoker, ReportsTheFault) {
  const FaultRow& row = GetParam();
  ProcessResult result = RunProgram(FAULT_PROVOKER_BINARY, {row.fault});
  std::string number = std::to_string(row.exitStatus);
  EXPECT_EQ(result.exitStatus, row.exitStatus);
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
