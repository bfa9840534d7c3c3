#include "end_to_end_rows.h"

#include <regex>

namespace numnorm::testing {

namespace {

using namespace std::string_literals;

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
  std::string emptyLines;  // the output of 1000 empty lines
  for (int i = 0; i < 1000; ++i) emptyLines += "\r\n";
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
  // Every byte value inside one line, each after a 5 (LF ends the line and
  // Ctrl-Z the input, after it): a digit joins its fives into one number, a
  // lone CR is dropped and joins them too, every other byte parts them. So
  // twelve fives before the twelve bytes below CR, the two around CR as
  // one, 32 fives between the 33 other bytes below '0' (Ctrl-Z aside), the
  // run of the digits, and a five after each of the 198 bytes from ':' on.
  std::string everyByte;
  for (int byte = 0; byte < 256; ++byte) {
    if (byte == '\n' || byte == 0x1A) continue;
    everyByte += '5';
    everyByte += static_cast<char>(byte);
  }
  everyByte +=
      "5\n\x1A"
      "7\n";
  auto fives = [](int numbers) {
    std::string text;
    for (int i = 0; i < numbers; ++i) text += "05 ";
    return text;
  };
  std::string everyByteExpected =
      fives(12) + "55 " + fives(32) + "505152535455565758595 " + fives(198);
  everyByteExpected.back() = '\r';
  everyByteExpected += '\n';
  std::vector<EndToEndRow> rows = {
      {.name = "ConvertsMixedLineEnds",
       .arguments = {"{in}", "{out}"},
       .input = "3, 14;7\r\n--12abc5def0-\n1 2 3",
       .exitStatus = 0,
       .console = Success(3),
       .output = "03 14 07\r\n12 05 0\r\n01 02 03\r\n"},
      {.name = "EveryByteValueInALine",
       .arguments = {"{in}", "{out}"},
       .input = everyByte,
       .exitStatus = 0,
       .console = Success(1),
       .output = everyByteExpected},
      {.name = "EmptyInputIsOneEmptyLine",
       .arguments = {"{in}", "{out}"},
       .input = ""s,
       .exitStatus = 0,
       .console = Success(1),
       .output = "\r\n"},
      {.name = "FinalLineEndAddsNoLine",
       .arguments = {"{in}", "{out}"},
       .input = "abc\r\n7\n",
       .exitStatus = 0,
       .console = Success(2),
       .output = "\r\n7\r\n"},
      {.name = "EmptyLinesStay",
       .arguments = {"{in}", "{out}"},
       .input = "a\r\n\r\n\n1 2\n",
       .exitStatus = 0,
       .console = Success(4),
       .output = "\r\n\r\n\r\n01 02\r\n"},
      {.name = "LoneCarriageReturnIsDropped",
       .arguments = {"{in}", "{out}"},
       .input = "1\r2\r\n\r5 6\n",
       .exitStatus = 0,
       .console = Success(2),
       .output = "12\r\n05 06\r\n"},
      {.name = "TrailingLoneCarriageReturnIsALine",
       .arguments = {"{in}", "{out}"},
       .input = "ab\r\n\r",
       .exitStatus = 0,
       .console = Success(2),
       .output = "\r\n\r\n"},
      {.name = "ControlZEndsTheInput",
       .arguments = {"{in}", "{out}"},
       .input = "12 3\x1a"
                "45\r\n6"s,
       .exitStatus = 0,
       .console = Success(1),
       .output = "12 03\r\n"},
      {.name = "ControlZAfterALineEnd",
       .arguments = {"{in}", "{out}"},
       .input = "1 2\r\n\x1a\r\n"s,
       .exitStatus = 0,
       .console = Success(1),
       .output = "01 02\r\n"},
      {.name = "ControlZFirst",
       .arguments = {"{in}", "{out}"},
       .input = "\x1a"
                "1 2\n"s,
       .exitStatus = 0,
       .console = Success(1),
       .output = "\r\n"},
      {.name = "AnyByteValueIsASeparator",
       .arguments = {"{in}", "{out}"},
       .input = "\x00"
                "7\x80\x7f"
                "8\xff\t9 0\n"s,
       .exitStatus = 0,
       .console = Success(1),
       .output = "07 08 09 0\r\n"},
      {.name = "LongLine",
       .arguments = {"{in}", "{out}"},
       .input = longLine + "\n",
       .exitStatus = 0,
       .console = Success(1),
       .output = longExpected},
      {.name = "ConsoleLongerThanOneBlock",
       .arguments = {"{in}", "{out}"},
       .input = many,
       .exitStatus = 0,
       .console = Success(150),
       .output = manyExpected},
      {.name = "CountCarriesThroughNines",
       .arguments = {"{in}", "{out}"},
       .input = std::string(1000, '\n'),
       .exitStatus = 0,
       .console = Success(1000),
       .output = emptyLines},
      {.name = "ExistingOutputIsReplaced",
       .arguments = {"{in}", "{out}"},
       .input = "4 2\n",
       .outputBefore = "old contents that are longer than the new\r\n"s,
       .exitStatus = 0,
       .console = Success(1),
       .output = "04 02\r\n"},
      {.name = "EmptyArgumentsAreLeftOut",
       .arguments = {"", "{in}", "", "{out}", ""},
       .input = "5;6\n",
       .exitStatus = 0,
       .console = Success(1),
       .output = "05 06\r\n"},
      {.name = "NoArguments",
       .arguments = {},
       .input = "1\n",
       .exitStatus = 0,
       .console = ""},
      {.name = "OneArgument",
       .arguments = {"{in}"},
       .input = "1\n",
       .exitStatus = 0,
       .console = ""},
      {.name = "ThreeArguments",
       .arguments = {"{in}", "{out}", "{dir}/third"},
       .input = "1\n",
       .exitStatus = 0,
       .console = ""},
      {.name = "OnlyEmptyArguments",
       .arguments = {"", ""},
       .exitStatus = 0,
       .console = ""},
      {.name = "MissingInput",
       .arguments = {"{dir}/missing.txt", "{out}"},
       .exitStatus = 2,
       .console = MaskedReport(2)},
      {.name = "MissingInputDirectory",
       .arguments = {"{dir}/nowhere/in.txt", "{out}"},
       .exitStatus = 3,
       .console = MaskedReport(3)},
      {.name = "MissingInputKeepsExistingOutput",
       .arguments = {"{dir}/missing.txt", "{out}"},
       .outputBefore = "keep me\r\n"s,
       .exitStatus = 2,
       .console = MaskedReport(2),
       .output = "keep me\r\n"},
      {.name = "InputIsADirectory",
       .arguments = {"{dir}", "{out}"},
       .exitStatus = 5,
       .console = MaskedReport(5)},
      {.name = "OutputIsADirectory",
       .arguments = {"{in}", "{dir}"},
       .input = "1\n",
       .exitStatus = 5,
       .console = MaskedReport(5)},
      {.name = "OutputInAMissingDirectory",
       .arguments = {"{in}", "{dir}/no/out.txt"},
       .input = "1\n",
       .exitStatus = 3,
       .console = MaskedReport(3)},
      {.name = "OutputNamesTheInput",
       .arguments = {"{in}", "{in}"},
       .input = "1 2\r\n3\r\n",
       .exitStatus = 32,
       .console = MaskedReport(32)},
      {.name = "OutputIsReadOnly",
       .arguments = {"{in}", "{out}"},
       .input = "1\n",
       .outputBefore = "keep me\r\n"s,
       .exitStatus = 5,
       .console = MaskedReport(5),
       .output = "keep me\r\n",
       .outputReadOnly = true},
  };
#ifndef _WIN32
  // Too long for a name: one path component of 300 bytes, past NAME_MAX.
  // Windows opens such a name, and its file system refuses it with a code
  // of its own (end_to_end-win32_test.cpp).
  const std::string longName = "{dir}/" + std::string(300, 'n');
  rows.push_back({.name = "InputNameTooLong",
                  .arguments = {longName, "{out}"},
                  .exitStatus = 206,
                  .console = MaskedReport(206)});
  rows.push_back({.name = "OutputNameTooLong",
                  .arguments = {"{in}", longName},
                  .input = "1\n",
                  .exitStatus = 206,
                  .console = MaskedReport(206)});
#endif
  return rows;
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
