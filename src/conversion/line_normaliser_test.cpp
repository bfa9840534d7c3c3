#include "conversion/line_normaliser.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "test_support.h"

namespace numnorm {
namespace {

using testing::HexDump;

// The seven steps exactly as written, with the string operations as
// defined: every search starts again from the start of the line. Slow on
// purpose; it is the reference that the one-pass normaliser must match.
class LiteralModel {
 public:
  static std::string Normalise(std::string line) {
    for (char& byte : line) byte = static_cast<char>(DigitMap[static_cast<unsigned char>(byte)]);
    while (!line.empty() && line.back() == ' ') Shorten(line, line.size() - 1);
    while (!line.empty() && line.front() == ' ') Delete(line, 1, 1);
    for (std::size_t p; (p = FindFirst("  ", line)) != 0;) Delete(line, p, 1);
    for (char c = '1'; c <= '9'; ++c) {
      const std::string inner = {' ', c, ' '};
      for (std::size_t p; (p = FindFirst(inner, line)) != 0;) Insert("0", line, p + 1);
    }
    for (char c = '1'; c <= '9'; ++c) {
      if (line.size() >= 2 && line[0] == c && line[1] == ' ') Insert("0", line, 1);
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
  static std::size_t FindFirst(const std::string& pattern, const std::string& line) {
    if (line.empty() || pattern.size() > line.size()) return 0;
    std::size_t at = line.find(pattern);
    return at == std::string::npos ? 0 : at + 1;
  }
  static void Insert(const std::string& text, std::string& line, std::size_t p) {
    line.insert(p - 1, text);
  }
  static void Delete(std::string& line, std::size_t p, std::size_t n) {
    if (p < 1 || p > line.size()) return;
    line.erase(p - 1, n);
  }
  static void Shorten(std::string& line, std::size_t n) { line.resize(n); }
};

std::string Normalised(std::string line) {
  NormaliseLine(line);
  return line;
}

struct Case {
  std::string input;
  std::string expected;
};

TEST(NormaliseLine, GivesTheCanonicalFormOfEachExample) {
  const Case cases[] = {
      {"3, 14;7", "03 14 07"},
      {"--12abc5def0-", "12 05 0"},
      {"", ""},
      {"abc", ""},
      {"7", "7"},
      {"-4-", "4"},
      {"0", "0"},
      {"1 2 3", "01 02 03"},
      {"9 9 9 9", "09 09 09 09"},
      {"1 12 1", "01 12 01"},
      {"00 0 000", "00 0 000"},
      {"05 5 50", "05 05 50"},
      {"+49 (0)30 123-5", "49 0 30 123 05"},
      {"12.5", "12 05"},
      {"1\t22\t333", "01 22 333"},
      {"x10y05z", "10 05"},
      {"0 7", "0 07"},
      {"7 0", "07 0"},
      {"   1      2   ", "01 02"},
      {std::string("\x00" "5\xff" "6\x80", 5), "05 06"},
      {"\r1\x1a" "2", "01 02"},
      {"123", "123"},
      {"1a2", "01 02"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("input " + HexDump(c.input));
    EXPECT_EQ(Normalised(c.input), c.expected) << HexDump(Normalised(c.input));
    EXPECT_EQ(LiteralModel::Normalise(c.input), c.expected);
  }
}

TEST(NormaliseLine, KeepsOnlyTheDigitsOfEveryByteValue) {
  std::string everyByte;
  for (int byte = 0; byte < 256; ++byte) everyByte += static_cast<char>(byte);
  EXPECT_EQ(Normalised(everyByte), "0123456789");

  std::string noDigits;
  for (int byte = 0; byte < 256; ++byte) {
    if (byte < '0' || byte > '9') noDigits += static_cast<char>(byte);
  }
  EXPECT_EQ(Normalised(noDigits + noDigits), "");
}

// Random lines drawn from an alphabet that makes the interesting shapes
// common: one-digit groups, zeros, runs of separators of every kind.
std::string RandomLine(std::mt19937& random) {
  static const std::string kAlphabet = std::string("0123456789      ,;-.\t\r\x1a") +
                                       std::string("\x00\x80\xff" "a", 4);
  std::uniform_int_distribution<int> length(0, 40);
  std::uniform_int_distribution<std::size_t> pick(0, kAlphabet.size() - 1);
  std::string line(static_cast<std::size_t>(length(random)), ' ');
  for (char& byte : line) byte = kAlphabet[pick(random)];
  return line;
}

TEST(NormaliseLine, MatchesTheStepByStepModelOnRandomLines) {
  std::mt19937 random(20261213);
  for (int i = 0; i < 200000; ++i) {
    std::string line = RandomLine(random);
    std::string expected = LiteralModel::Normalise(line);
    std::string actual = Normalised(line);
    if (actual != expected) {
      FAIL() << "input " << HexDump(line) << "\nexpected " << HexDump(expected)
             << "\nactual   " << HexDump(actual);
    }
  }
}

TEST(NormaliseLine, HandlesLongLinesInFull) {
  // Separators anywhere in a long line become one space between numbers,
  // and every one-digit group is prefixed, also far beyond any buffer size.
  std::string line;
  std::string expected;
  for (int i = 0; i < 100000; ++i) {
    line += (i % 3 == 0) ? "7,, " : "42\t";
    expected += (i % 3 == 0) ? "07 " : "42 ";
  }
  expected.pop_back();
  EXPECT_EQ(Normalised(line), expected);

  std::string digitsOnly(500000, '1');
  EXPECT_EQ(Normalised(digitsOnly), digitsOnly);

  // Every group a single digit with a one-byte separator: the line grows by
  // half, the most it can.
  std::string dense;
  std::string denseExpected;
  for (int i = 0; i < 100000; ++i) {
    dense += "5;";
    denseExpected += "05 ";
  }
  denseExpected.pop_back();
  EXPECT_EQ(Normalised(dense), denseExpected);
}

}  // namespace
}  // namespace numnorm
