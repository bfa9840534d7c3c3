#include "end_to_end_rows.h"

#include <regex>

namespace numnorm::testing {

namespace {

using namespace std::string_literals;

// The console of a successful run over n lines.
std::string Success(int lines) { return Counts(1, lines) + "\r\n"; }

std::string ManyLines(int lines, std::string* normalised) {
  std::string input;
  for (int i = 1; i <= lines; ++i) {
    input += "n" + std::to_string(i) + ", " + std::to_string(i % 10) + "\n";
    std::string single = std::to_string(i % 10);
    if (i % 10 != 0) single.insert(0, "0");
    std::string first = std::to_string(i);
    if (i < 10) first.insert(0, "0");
    *normalised += first + " " + single + "\r\n";
  }
  return input;
}

std::vector<EndToEndRow> MakeRows() {
  std::string longLine;
  std::string longExpected;
  for (int i = 0; i < 20000; ++i) {
    longLine += "x5,12;";
    longExpected += "05 12 ";
  }
  longExpected.pop_back();
  longExpected += "\r\n";
  std::string manyExpected;
  std::string many = ManyLines(150, &manyExpected);
  // Too long for a name on every platform: one path component of 300
  // bytes, past both the 259-byte Windows name field and NAME_MAX.
  const std::string longName = "{dir}/" + std::string(300, 'n');

  return {
      {"ConvertsMixedLineEnds", kEveryRunner, {"{in}", "{out}"},
       "3, 14;7\r\n--12abc5def0-\n1 2 3", std::nullopt, 0, Success(3),
       "03 14 07\r\n12 05 0\r\n01 02 03\r\n"},
      {"EmptyInputIsOneEmptyLine", kEveryRunner, {"{in}", "{out}"}, ""s,
       std::nullopt, 0, Success(1), "\r\n"},
      {"FinalLineEndAddsNoLine", kEveryRunner, {"{in}", "{out}"}, "abc\r\n7\n",
       std::nullopt, 0, Success(2), "\r\n7\r\n"},
      {"EmptyLinesStay", kEveryRunner, {"{in}", "{out}"}, "a\r\n\r\n\n1 2\n",
       std::nullopt, 0, Success(4), "\r\n\r\n\r\n01 02\r\n"},
      {"LoneCarriageReturnIsDropped", kEveryRunner, {"{in}", "{out}"},
       "1\r2\r\n\r5 6\n", std::nullopt, 0, Success(2), "12\r\n05 06\r\n"},
      {"TrailingLoneCarriageReturnIsALine", kEveryRunner, {"{in}", "{out}"},
       "ab\r\n\r", std::nullopt, 0, Success(2), "\r\n\r\n"},
      {"ControlZEndsTheInput", kEveryRunner, {"{in}", "{out}"},
       "12 3\x1a" "45\r\n6"s, std::nullopt, 0, Success(1), "12 03\r\n"},
      {"ControlZAfterALineEnd", kEveryRunner, {"{in}", "{out}"},
       "1 2\r\n\x1a\r\n"s, std::nullopt, 0, Success(1), "01 02\r\n"},
      {"ControlZFirst", kEveryRunner, {"{in}", "{out}"}, "\x1a" "1 2\n"s,
       std::nullopt, 0, Success(1), "\r\n"},
      {"AnyByteValueIsASeparator", kEveryRunner, {"{in}", "{out}"},
       "\x00" "7\x80\x7f" "8\xff\t9 0\n"s, std::nullopt, 0, Success(1),
       "07 08 09 0\r\n"},
      {"LongLine", kEveryRunner, {"{in}", "{out}"}, longLine + "\n",
       std::nullopt, 0, Success(1), longExpected},
      {"ConsoleLongerThanOneBlock", kEveryRunner, {"{in}", "{out}"}, many,
       std::nullopt, 0, Success(150), manyExpected},
      {"ExistingOutputIsReplaced", kEveryRunner, {"{in}", "{out}"}, "4 2\n",
       "old contents that are longer than the new\r\n"s, 0, Success(1),
       "04 02\r\n"},
      {"EmptyArgumentsAreLeftOut", kEveryRunner, {"", "{in}", "", "{out}", ""},
       "5;6\n", std::nullopt, 0, Success(1), "05 06\r\n"},
      {"NoArguments", kEveryRunner, {}, "1\n", std::nullopt, 0, "", std::nullopt},
      {"OneArgument", kEveryRunner, {"{in}"}, "1\n", std::nullopt, 0, "",
       std::nullopt},
      {"ThreeArguments", kEveryRunner, {"{in}", "{out}", "{dir}/third"}, "1\n",
       std::nullopt, 0, "", std::nullopt},
      {"OnlyEmptyArguments", kEveryRunner, {"", ""}, std::nullopt, std::nullopt,
       0, "", std::nullopt},
      {"MissingInput", kEveryRunner, {"{dir}/missing.txt", "{out}"},
       std::nullopt, std::nullopt, 2, MaskedReport(2), std::nullopt},
      {"MissingInputDirectory", kEveryRunner, {"{dir}/nowhere/in.txt", "{out}"},
       std::nullopt, std::nullopt, 3, MaskedReport(3), std::nullopt},
      {"MissingInputKeepsExistingOutput", kEveryRunner,
       {"{dir}/missing.txt", "{out}"}, std::nullopt, "keep me\r\n"s, 2,
       MaskedReport(2), "keep me\r\n"},
      {"InputIsADirectory", kEveryRunner, {"{dir}", "{out}"}, std::nullopt,
       std::nullopt, 5, MaskedReport(5), std::nullopt},
      {"OutputIsADirectory", kEveryRunner, {"{in}", "{dir}"}, "1\n",
       std::nullopt, 5, MaskedReport(5), std::nullopt},
      {"OutputInAMissingDirectory", kEveryRunner, {"{in}", "{dir}/no/out.txt"},
       "1\n", std::nullopt, 3, MaskedReport(3), std::nullopt},
      {"OutputNamesTheInput", kEveryRunner, {"{in}", "{in}"}, "1 2\r\n3\r\n",
       std::nullopt, 32, MaskedReport(32), std::nullopt},
      {"OutputIsReadOnly", kEveryRunner, {"{in}", "{out}"}, "1\n",
       "keep me\r\n"s, 5, MaskedReport(5), "keep me\r\n", true},
      {"InputNameTooLong", kEveryRunner, {longName, "{out}"}, std::nullopt,
       std::nullopt, 206, MaskedReport(206), std::nullopt},
      {"OutputNameTooLong", kEveryRunner, {"{in}", longName}, "1\n",
       std::nullopt, 206, MaskedReport(206), std::nullopt},
  };
}

}  // namespace

const std::vector<EndToEndRow>& EndToEndRows() {
  static const std::vector<EndToEndRow> rows = MakeRows();
  return rows;
}

std::string Counts(int first, int last) {
  std::string console;
  for (int count = first; count <= last; ++count) {
    console += std::to_string(count) + "\r";
  }
  return console;
}

std::string MaskedReport(int number) {
  std::string digits = std::to_string(number);
  digits.insert(0, 3 - digits.size(), ' ');
  return "Runtime error " + digits + " at XXXXXXXX\r\n";
}

std::string MaskReportAddress(std::string console) {
  static const std::regex address("(Runtime error [ 0-9]{3} at )[0-9A-F]{8}");
  return std::regex_replace(console, address, "$1XXXXXXXX");
}

}  // namespace numnorm::testing
