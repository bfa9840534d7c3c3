#include "runtime/run_error_report.h"

#include <gtest/gtest.h>

#include <string>

#include "runtime/fault_map.h"

namespace numnorm {
namespace {

TEST(RunErrorReport, FillsTheTemplateFromTheRight) {
  const struct {
    int number;
    std::uint32_t location;
    const char* report;
  } cases[] = {
      {0, 0x1, "Runtime error   0 at 00000001"},
      {2, 0x1A2B, "Runtime error   2 at 00001A2B"},
      {32, 0xFFFFFFFF, "Runtime error  32 at FFFFFFFF"},
      {216, 0x1A2B, "Runtime error 216 at 00001A2B"},
      {255, 0x10000, "Runtime error 255 at 00010000"},
      {105, 0xABCDEF, "Runtime error 105 at 00ABCDEF"},
  };
  for (const auto& c : cases) {
    char report[kRunErrorReportSize];
    BuildRunErrorReport(c.number, c.location, report);
    EXPECT_EQ(std::string(report, sizeof report), c.report);
  }
}

TEST(FaultMap, GivesEachExceptionItsNumber) {
  const std::pair<std::uint32_t, int> cases[] = {
      {0xC0000005, 216}, {0xC000008C, 201}, {0xC000008D, 206},
      {0xC000008E, 200}, {0xC000008F, 207}, {0xC0000090, 207},
      {0xC0000091, 205}, {0xC0000092, 207}, {0xC0000093, 206},
      {0xC0000094, 200}, {0xC0000095, 215}, {0xC0000096, 218},
      {0xC00000FD, 202}, {0xC000013A, 217}, {0x80000003, 255},
      {0, 255},          {0xC0000006, 255},
  };
  for (auto [code, number] : cases) {
    EXPECT_EQ(FaultNumber(code), number) << std::hex << code;
  }
}

}  // namespace
}  // namespace numnorm
