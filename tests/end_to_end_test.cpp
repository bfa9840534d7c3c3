// Runs every end-to-end row on the built numnorm and compares exact bytes:
// output file, console, exit status.
#include <gtest/gtest.h>

#include "end_to_end_rows.h"
#include "test_support.h"

namespace numnorm::testing {

void PrintTo(const EndToEndRow& row, std::ostream* out) { *out << row.name; }

namespace {

std::string Expand(std::string argument, const ScratchFolder& folder) {
  const std::pair<const char*, std::string> places[] = {
      {"{in}", folder.Path("in file.txt")},
      {"{out}", folder.Path("out file.txt")},
      {"{dir}", folder.Path("")},
  };
  for (const auto& [placeholder, path] : places) {
    for (std::size_t at;
         (at = argument.find(placeholder)) != std::string::npos;) {
      argument.replace(at, std::string_view(placeholder).size(), path);
    }
  }
  // "{dir}" expands with a trailing slash; a path of the folder alone
  // should not have it.
  if (argument.size() > 1 && argument.back() == '/') argument.pop_back();
  return argument;
}

class EndToEnd : public ::testing::TestWithParam<EndToEndRow> {};

TEST_P(EndToEnd, Row) {
  const EndToEndRow& row = GetParam();
  if (row.outputReadOnly && !ReadOnlyBindsEveryUser()) {
    GTEST_SKIP() << "this system lets the administrator write read-only files";
  }
  ScratchFolder folder;
  const std::string in = folder.Path("in file.txt");
  const std::string out = folder.Path("out file.txt");
  if (row.input) WriteFileBytes(in, *row.input);
  if (row.outputBefore) WriteFileBytes(out, *row.outputBefore);
  if (row.outputReadOnly) MakeReadOnly(out);
  std::vector<std::string> arguments;
  for (const std::string& argument : row.arguments) {
    arguments.push_back(Expand(argument, folder));
  }

  ProcessResult result = RunProgram(NUMNORM_BINARY, arguments);

  EXPECT_EQ(result.exitStatus, row.exitStatus);
  EXPECT_EQ(MaskReportAddress(result.console), row.console)
      << "console: " << HexDump(result.console);
  if (row.input) {
    EXPECT_EQ(ReadFileBytes(in), *row.input) << "the input was changed";
  }
  if (row.output) {
    ASSERT_TRUE(FileExists(out)) << "no output file";
    std::string output = ReadFileBytes(out);
    EXPECT_EQ(output, *row.output) << "output: " << HexDump(output)
                                   << "\nexpected: " << HexDump(*row.output);
  } else {
    EXPECT_FALSE(FileExists(out)) << "an output file was made";
  }
}

INSTANTIATE_TEST_SUITE_P(Rows, EndToEnd, ::testing::ValuesIn(EndToEndRows()),
                         [](const ::testing::TestParamInfo<EndToEndRow>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
}  // namespace numnorm::testing
