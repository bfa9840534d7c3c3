#include "reading_cases.h"

namespace numnorm::testing {

using namespace std::string_literals;

const std::vector<ReadingCase>& ReadingCases() {
  static const std::vector<ReadingCase> cases = {
      {"", {""}},
      {"abc", {"abc"}},
      {"abc\r\n", {"abc"}},
      {"a\r\n\r\n", {"a", ""}},
      {"a\nb\n", {"a", "b"}},
      {"1\r2\r\n", {"12"}},
      {"a\n\rb\n", {"a", "b"}},
      {"ab\r\n\r", {"ab", ""}},
      {"ab\x1a"
       "cd\r\ne"s,
       {"ab"}},
      {"ab\r\n\x1a\r\n"s, {"ab"}},
      {"\x1a"
       "abc"s,
       {""}},
      {"a\r\r\nb", {"a", "b"}},
      {"a\r\rb\r", {"ab"}},
      {"\r", {""}},
      {"\n", {""}},
      {"\n\n", {"", ""}},
      {" \n ", {" ", " "}},
      {"\x00\x80\xff\n\x7f"s, {"\x00\x80\xff"s, "\x7f"}},
      // A CR LF split across two reads: the CR is the last byte of the first.
      {std::string(127, 'x') + "\r\nyz", {std::string(127, 'x'), "yz"}},
      // A lone CR as the last byte of a read, then more text.
      {std::string(127, 'x') + "\ryz", {std::string(127, 'x') + "yz"}},
      {std::string(127, 'x') + "\r", {std::string(127, 'x')}},
      // A lone CR right before the 0x1A end, also as the last byte of a read.
      {"1\r\x1a"
       "2\n"s,
       {"1"}},
      {std::string(127, 'x') + "\r\x1a"
                               "2\n",
       {std::string(127, 'x')}},
      // A NUL that begins a read right after a line end.
      {std::string(127, 'x') + "\n\0y"s, {std::string(127, 'x'), "\0y"s}},
      {std::string(128, 'x') + "\n" + std::string(128, 'y'),
       {std::string(128, 'x'), std::string(128, 'y')}},
  };
  return cases;
}

std::vector<std::string> ReadAllLines(TextChannel& channel) {
  std::vector<std::string> lines;
  Line line;
  do {
    channel.ReadLineText(line);
    channel.SkipLineEnd();
    lines.emplace_back(line.View());
  } while (!channel.AtEnd() && lines.size() < 1000);
  return lines;
}

}  // namespace numnorm::testing
