#include "conversion/line_normaliser.h"

#include <cstddef>
#include <cstring>

namespace numnorm {

namespace {

constexpr bool IsDigit(unsigned char byte) { return DigitMap[byte] != ' '; }

// A group of one digit that takes a leading zero when it has company.
constexpr bool IsShortGroup(const unsigned char* group, std::size_t length) {
  return length == 1 && group[0] != '0';
}

}  // namespace

void NormaliseLine(std::string& line) {
  auto* text = reinterpret_cast<unsigned char*>(line.data());
  const std::size_t size = line.size();

  // First pass, left to right: pack the digit groups to the front, one space
  // between two groups. The packed line is never longer than what has been
  // read, so the pass works in place.
  std::size_t read = 0;
  std::size_t packed = 0;
  std::size_t groups = 0;
  std::size_t shortGroups = 0;
  for (;;) {
    while (read < size && !IsDigit(text[read])) ++read;
    if (read == size) break;
    std::size_t start = read;
    while (read < size && IsDigit(text[read])) ++read;
    std::size_t length = read - start;
    if (groups++ != 0) text[packed++] = ' ';
    shortGroups += IsShortGroup(text + start, length);
    std::memmove(text + packed, text + start, length);
    packed += length;
  }

  if (groups < 2 || shortGroups == 0) {
    line.resize(packed);
    return;
  }

  // Second pass, right to left: open a place for each zero. The growth is
  // within the line's old length unless the line was all digit groups.
  line.resize(packed);
  line.resize(packed + shortGroups);
  text = reinterpret_cast<unsigned char*>(line.data());
  std::size_t from = packed;                // end of the unmoved part
  std::size_t to = packed + shortGroups;    // end of the finished part
  while (from != to) {
    std::size_t start = from;
    while (start > 0 && text[start - 1] != ' ') --start;
    std::size_t length = from - start;
    to -= length;
    std::memmove(text + to, text + start, length);
    if (IsShortGroup(text + to, length)) text[--to] = '0';
    if (start > 0) text[--to] = ' ';
    from = start > 0 ? start - 1 : 0;
  }
}

}  // namespace numnorm
