// Runs every end-to-end row on the built numnorm and compares exact bytes:
// output file, console, exit status.
#include <gtest/gtest.h>

#include <cstdio>

#include "end_to_end_rows.h"
#include "test_support.h"

namespace numnorm::testing {

// Makes GoogleTest show a row by its name instead of a dump of its bytes. It stands outside the
// unnamed namespace because GoogleTest finds it by argument-dependent lookup, which searches the
// namespace of EndToEndRow.
void PrintTo(const EndToEndRow& row, std::ostream* out) { *out << row.name; }

namespace {

// Turns a row's argument into a real one: "{dir}/missing.txt" gets the scratch folder's path in
// front, while an argument without a placeholder, such as an empty one, passes through unchanged.
std::string Expand(std::string argument, const ScratchFolder& folder) {
  const std::pair<const char*, std::string> places[] = {
      {"{in}", folder.Path("in file.txt")},
      {"{out}", folder.Path("out file.txt")},
      {"{dir}", folder.Path("")},
  };
  for (const auto& [placeholder, path] : places) {
    // Each search starts again at the beginning, so repeated placeholders are all replaced. The
    // loop ends only if the inserted path does not itself contain the placeholder.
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

  // Compared whole, with a hex dump of each side: a broken program's
  // text of many lines would make a line-by-line difference take memory
  // in proportion to the product of the lines on the two sides.
  EXPECT_EQ(result.exitStatus, row.exitStatus);
  EXPECT_TRUE(MaskReportAddress(result.console) == row.console)
      << "console: " << HexDump(result.console)
      << "\nexpected: " << HexDump(row.console);
  if (row.input) {
    EXPECT_EQ(ReadFileBytes(in), *row.input) << "the input was changed";
  }
  if (row.output) {
    ASSERT_TRUE(FileExists(out)) << "no output file";
    std::string output = ReadFileBytes(out);
    EXPECT_TRUE(output == *row.output)
        << "output: " << HexDump(output)
        << "\nexpected: " << HexDump(*row.output);
  } else {
    EXPECT_FALSE(FileExists(out)) << "an output file was made";
  }
}

// Standard output appended to the input or to an existing output (a
// shell's `>>`) is written nothing, whichever failure comes first; on
// another file it receives the report.
TEST(StandardOutputOnARunFile, IsWrittenNothingWhateverFailsFirst) {
  ScratchFolder folder;
  const std::string in = folder.Path("in file.txt");
  const std::string out = folder.Path("out file.txt");
  const std::string other = folder.Path("other.txt");
  const std::string input = "1 2\n";
  const std::string kept = "keep\r\n";
  // The shell text only labels the case in failure messages. standardOutput refers to one of the
  // path strings above, which outlive the array.
  const struct {
    const char* shell;
    bool inputExists;
    const std::string& standardOutput;
    int exitStatus;
    std::string otherHolds;
  } cases[] = {
      {"numnorm in out >> in", true, in, 32, kept},
      {"numnorm missing out >> out", false, out, 2, kept},
      {"numnorm missing out >> other", false, other, 2, kept + MaskedReport(2)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.shell);
    // Clears the input that an earlier case made, since the later cases need it missing. In the
    // first case there is nothing to remove, and the result is ignored.
    std::remove(in.c_str());
    if (c.inputExists) WriteFileBytes(in, input);
    // Both files are reset for each case, so that nothing a previous run appended can be taken for
    // this one's.
    WriteFileBytes(out, kept);
    WriteFileBytes(other, kept);
    ProcessSetup setup;
    setup.standardOutputPath = c.standardOutput;
    setup.appendStandardOutput = true;
    ProcessResult result = RunProgram(NUMNORM_BINARY, {in, out}, setup);
    EXPECT_EQ(result.exitStatus, c.exitStatus);
    if (c.inputExists) {
      EXPECT_EQ(ReadFileBytes(in), input) << "the input was changed";
    }
    // In the second case this file is standard output itself, so a report written there would show
    // up after the kept bytes.
    EXPECT_EQ(ReadFileBytes(out), kept) << "the output was changed";
    EXPECT_EQ(MaskReportAddress(ReadFileBytes(other)), c.otherHolds);
  }
}

// Names in any language reach the files as given: UTF-8 on Linux, and on
// Windows too, where the program's manifest makes UTF-8 its code page.
TEST(FileNames, InAnyLanguageNameTheFiles) {
  ScratchFolder folder;
  const std::string inside = folder.Path("Данные 数据 📁");
  MakeFolder(inside);
  const struct {
    const char* in;
    const char* out;
  } cases[] = {
      {"Отчёт.txt", "Отчёт готов.txt"},
      {"報告.txt", "报告 完成.txt"},
      {"📞 list.txt", "✅ 📞.txt"},
      {"Ελληνικά ünïcödé.txt", "日本語テキスト.txt"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    const std::string in = inside + "/" + c.in;
    const std::string out = inside + "/" + c.out;
    // The last line has no line end, yet it counts as a line and gets its CR LF in the output,
    // hence two counts.
    WriteFileBytes(in, "3, 14;7\n1 2");
    ProcessResult result = RunProgram(NUMNORM_BINARY, {in, out});
    EXPECT_EQ(result.exitStatus, 0);
    EXPECT_EQ(result.console, Success(2)) << HexDump(result.console);
    // A missing file ends the whole test, so the names after it are not tried.
    ASSERT_TRUE(FileExists(out)) << "no output file";
    EXPECT_EQ(ReadFileBytes(out), "03 14 07\r\n01 02\r\n");
    EXPECT_EQ(ReadFileBytes(in), "3, 14;7\n1 2") << "the input was changed";
  }
}

// Each row's name becomes the end of its test's name, as in Rows/EndToEnd.Row/LongLine. GoogleTest
// therefore needs the names to be unique and made of letters, digits and underscores only.
INSTANTIATE_TEST_SUITE_P(Rows, EndToEnd, ::testing::ValuesIn(EndToEndRows()),
                         [](const ::testing::TestParamInfo<EndToEndRow>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
}  // namespace numnorm::testing
