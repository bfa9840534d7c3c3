// The line normaliser's rules as a slow, literal model, for the tests and
// the fuzz targets: the reference that the fast normaliser must match.
#ifndef NUMNORM_TESTS_LITERAL_NORMALISER_H_
#define NUMNORM_TESTS_LITERAL_NORMALISER_H_

#include <cstddef>
#include <string>
#include <vector>

#include "conversion/line_normaliser.h"

namespace numnorm::testing {

// Seven plain steps on the string: every byte mapped through DigitMap,
// trailing and leading spaces dropped, double spaces collapsed, then a "0"
// before each one-digit group 1 to 9 inside the line, at its start and at
// its end. Every search starts again from the start of the line: slow on
// purpose, and obviously right.
class LiteralModel {
 public:
  static std::string Normalise(std::string line) {
    for (char& byte : line)
      byte = static_cast<char>(DigitMap[static_cast<unsigned char>(byte)]);
    while (!line.empty() && line.back() == ' ') Shorten(line, line.size() - 1);
    while (!line.empty() && line.front() == ' ') Delete(line, 1, 1);
    for (std::size_t p; (p = FindFirst("  ", line)) != 0;) Delete(line, p, 1);
    for (char c = '1'; c <= '9'; ++c) {
      const std::string inner = {' ', c, ' '};
      for (std::size_t p; (p = FindFirst(inner, line)) != 0;)
        Insert("0", line, p + 1);
    }
    for (char c = '1'; c <= '9'; ++c) {
      if (line.size() >= 2 && line[0] == c && line[1] == ' ')
        Insert("0", line, 1);
    }
    for (char c = '1'; c <= '9'; ++c) {
      std::size_t length = line.size();
      if (length >= 2 && line[length - 2] == ' ' && line[length - 1] == c) {
        Insert("0", line, length);
      }
    }
    return line;
  }

 private:
  // Positions count from 1; 0 means "not found".
  static std::size_t FindFirst(const std::string& pattern,
                               const std::string& line) {
    if (line.empty() || pattern.size() > line.size()) return 0;
    std::size_t at = line.find(pattern);
    return at == std::string::npos ? 0 : at + 1;
  }
  static void Insert(const std::string& text, std::string& line,
                     std::size_t p) {
    line.insert(p - 1, text);
  }
  static void Delete(std::string& line, std::size_t p, std::size_t n) {
    if (p < 1 || p > line.size()) return;
    line.erase(p - 1, n);
  }
  static void Shorten(std::string& line, std::size_t n) { line.resize(n); }
};

// Lines of exactly `length` bytes in shapes that test the normaliser's
// edges: a lone "7" at either end, and six repeated shapes (one-digit
// groups, long groups, zeros, bytes above 0x7F) each shifted by 0 to 3
// bytes, among them lines that grow by half.
inline std::vector<std::string> LinesOfLength(std::size_t length) {
  static const std::string kShapes[] = {
      "5;", "12 ", "7x0 ", "1 23 456 7890 ", "9\xff", "3"};
  std::vector<std::string> lines;
  if (length > 0) {
    lines.push_back(std::string(length - 1, 'x') + "7");
    lines.push_back("7" + std::string(length - 1, 'x'));
  }
  for (const std::string& shape : kShapes) {
    for (std::size_t shift = 0; shift < 4; ++shift) {
      std::string line(shift, ',');
      while (line.size() < length) line += shape;
      lines.push_back(line.substr(0, length));
    }
  }
  return lines;
}

}  // namespace numnorm::testing

#endif  // NUMNORM_TESTS_LITERAL_NORMALISER_H_
