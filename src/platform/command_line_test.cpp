#include "platform/command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace numnorm::platform {
namespace {

using namespace std::string_literals;

// A single-byte code page: every byte is one character.
const char* NextSingleByte(const char* at) { return *at == '\0' ? at : at + 1; }

// A made-up double-byte code page: lead bytes 0x81 to 0x9F take the next
// byte along, whatever it is, unless that byte is the terminating NUL.
const char* NextDoubleByte(const char* at) {
  if (*at == '\0') return at;
  auto code = static_cast<unsigned char>(*at);
  if (code >= 0x81 && code <= 0x9F && at[1] != '\0') return at + 2;
  return at + 1;
}

struct SplitCase {
  const char* name;
  std::string commandLine;
  NextCharacter next;
  std::string programName;
  std::vector<std::string> arguments;
};

const SplitCase kSplitCases[] = {
    {"Empty", "", NextSingleByte, "", {}},
    {"OnlyBlanks", " \t ", NextSingleByte, "", {}},
    {"ProgramOnly", "numnorm.exe", NextSingleByte, "numnorm.exe", {}},
    {"TwoPaths",
     "numnorm in.txt out.txt",
     NextSingleByte,
     "numnorm",
     {"in.txt", "out.txt"}},
    {"ThreePaths", "numnorm a b c", NextSingleByte, "numnorm", {"a", "b", "c"}},
    {"RunsOfBlanksAndTabs",
     "  numnorm \t  a\t\tb   ",
     NextSingleByte,
     "numnorm",
     {"a", "b"}},
    {"ControlBytesSeparate",
     "numnorm\x01"
     "a\x1f"
     "b\r\nc",
     NextSingleByte,
     "numnorm",
     {"a", "b", "c"}},
    {"QuotedProgramName",
     "\"C:\\Program Files\\numnorm.exe\" a b",
     NextSingleByte,
     "C:\\Program Files\\numnorm.exe",
     {"a", "b"}},
    {"QuotedPathsWithSpaces",
     "numnorm \"in file.txt\" \"out\tfile.txt\"",
     NextSingleByte,
     "numnorm",
     {"in file.txt", "out\tfile.txt"}},
    {"EmptyQuotedBefore",
     "numnorm \"\" a b",
     NextSingleByte,
     "numnorm",
     {"a", "b"}},
    {"EmptyQuotedBetween",
     "numnorm a \"\" b",
     NextSingleByte,
     "numnorm",
     {"a", "b"}},
    {"EmptyQuotedAfter",
     "numnorm a b \"\"",
     NextSingleByte,
     "numnorm",
     {"a", "b"}},
    {"EmptyQuotedEverywhere",
     "numnorm \"\" \"\"\"\" a \"\"  \"\" b \"\" \"\"",
     NextSingleByte,
     "numnorm",
     {"a", "b"}},
    {"EmptyQuotedTouchingAnArgument",
     "numnorm \"\"a b",
     NextSingleByte,
     "numnorm",
     {"a", "b"}},
    {"EmptyQuotedInsideAnArgument",
     "numnorm a\"\"b c",
     NextSingleByte,
     "numnorm",
     {"ab", "c"}},
    {"TouchingStretchesMakeOneArgument",
     "numnorm in\" \"file.txt x\"y z\"w",
     NextSingleByte,
     "numnorm",
     {"in file.txt", "xy zw"}},
    {"QuotedStartThenUnquoted",
     "numnorm \"a b\"c d",
     NextSingleByte,
     "numnorm",
     {"a bc", "d"}},
    {"UnclosedQuoteTakesTheRest",
     "numnorm a \"b c  ",
     NextSingleByte,
     "numnorm",
     {"a", "b c  "}},
    {"LoneFinalQuoteIsNoArgument",
     "numnorm a b \"",
     NextSingleByte,
     "numnorm",
     {"a", "b"}},
    {"LoneFinalQuoteAfterBlank",
     "numnorm a \"",
     NextSingleByte,
     "numnorm",
     {"a"}},
    {"ThreeQuotesOpenAStretch",
     "numnorm \"\"\" a\" b",
     NextSingleByte,
     "numnorm",
     {" a", "b"}},
    {"BackslashesAreOrdinary",
     "numnorm a\\\" b\\\\\"c",
     NextSingleByte,
     "numnorm",
     {"a\\ b\\\\c"}},
    {"EndsAtTheFirstNul", "numnorm a\0b c"s, NextSingleByte, "numnorm", {"a"}},
    {"HighBytesAreCharacters",
     "numnorm \x80\xff \xa0"
     "b",
     NextSingleByte,
     "numnorm",
     {"\x80\xff",
      "\xa0"
      "b"}},
    {"SingleByteStepsSplitAtAQuoteAfter0x81",
     "numnorm \x81\" b\"",
     NextSingleByte,
     "numnorm",
     {"\x81 b"}},
    {"SingleByteStepsSplitAtABlankAfter0x81",
     "numnorm \x81 b",
     NextSingleByte,
     "numnorm",
     {"\x81", "b"}},
    {"DoubleByteTrailQuoteDoesNotQuote",
     "numnorm \x81\" b",
     NextDoubleByte,
     "numnorm",
     {"\x81\"", "b"}},
    {"DoubleByteTrailBlankDoesNotSplit",
     "numnorm \x81 b c",
     NextDoubleByte,
     "numnorm",
     {"\x81 b", "c"}},
    {"DoubleByteTrailQuoteDoesNotCloseQuotes",
     "numnorm \"a\x9f\" b\" c",
     NextDoubleByte,
     "numnorm",
     {"a\x9f\" b", "c"}},
    {"SingleByteStepsSeeAnEmptyPairAfter0x81",
     "numnorm \x81\"\" x",
     NextSingleByte,
     "numnorm",
     {"\x81", "x"}},
    {"DoubleByteTrailQuoteIsNoEmptyPair",
     "numnorm \x81\"\" x",
     NextDoubleByte,
     "numnorm",
     {"\x81\" x"}},
    {"DoubleByteTrailTabInProgramName",
     "nu\x90\tm a b",
     NextDoubleByte,
     "nu\x90\tm",
     {"a", "b"}},
    {"DoubleByteLeadAtTheEnd",
     "numnorm a \x81",
     NextDoubleByte,
     "numnorm",
     {"a", "\x81"}},
    {"BytesOutsideTheLeadRangeStaySingle",
     "numnorm \xa0\" b\"",
     NextDoubleByte,
     "numnorm",
     {"\xa0 b"}},
};

void PrintTo(const SplitCase& row, std::ostream* out) { *out << row.name; }

class SplitCommandLineTest : public ::testing::TestWithParam<SplitCase> {};

TEST_P(SplitCommandLineTest, Splits) {
  const SplitCase& row = GetParam();
  CommandLine split = SplitCommandLine(row.commandLine.c_str(), row.next);
  EXPECT_EQ(split.programName, row.programName);
  EXPECT_EQ(split.arguments, row.arguments);
}

INSTANTIATE_TEST_SUITE_P(Rows, SplitCommandLineTest,
                         ::testing::ValuesIn(kSplitCases),
                         [](const ::testing::TestParamInfo<SplitCase>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
}  // namespace numnorm::platform
