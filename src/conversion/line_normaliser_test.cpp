#include "conversion/line_normaliser.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>

#include "conversion/line_forms.h"
#include "literal_normaliser.h"
#include "test_support.h"

namespace numnorm {
namespace {

using testing::HexDump;
using testing::LiteralModel;

// The line as NormaliseLine normalises it, and as every form that this
// processor runs and that takes the line normalises it, in a line of its
// own: they must all agree.
std::string Normalised(std::string_view text) {
  Line line(text);
  NormaliseLine(line);
  for (const line_forms::Form& form : line_forms::Forms()) {
    if (!form.available() || text.size() > form.longest) continue;
    Line own(text);
    form.normalise(own);
    EXPECT_EQ(own.View(), line.View())
        << "the form " << form.name << ", input " << HexDump(text);
  }
  return std::string(line.View());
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
      {std::string("\x00"
                   "5\xff"
                   "6\x80",
                   5),
       "05 06"},
      {"\r1\x1a"
       "2",
       "01 02"},
      {"123", "123"},
      {"1a2", "01 02"},
      // 15 bytes that grow to 23, the most a line of 15 can; 16 bytes; the
      // last group at the 15th and at the 16th byte.
      {"1 2 3 4 5 6 7 8", "01 02 03 04 05 06 07 08"},
      {"1 2 3 4 5 6 7 89", "01 02 03 04 05 06 07 89"},
      {"ab 1234567890 7", "1234567890 07"},
      {"ab 1234567890 17", "1234567890 17"},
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
  static const std::string kAlphabet =
      std::string("0123456789      ,;-.\t\r\x1a") + std::string(
                                                        "\x00\x80\xff"
                                                        "a",
                                                        4);
  std::uniform_int_distribution<int> length(0, 40);
  std::uniform_int_distribution<std::size_t> pick(0, kAlphabet.size() - 1);
  std::string line(static_cast<std::size_t>(length(random)), ' ');
  for (char& byte : line) byte = kAlphabet[pick(random)];
  return line;
}

// Longer random lines built from runs: long digit groups, long runs of
// separators and stretches of one-digit groups, so that group and run
// boundaries fall at every offset of the forms' vectors and each form's
// every path runs.
std::string RandomRunsLine(std::mt19937& random) {
  static const std::string kSeparators = std::string(
                                             " ,;\t\r\x1a\x80\xff"
                                             "a",
                                             9) +
                                         std::string(1, '\0');
  std::uniform_int_distribution<int> runs(0, 30);
  std::uniform_int_distribution<int> kind(0, 4);
  std::uniform_int_distribution<int> runLength(1, 40);
  std::uniform_int_distribution<int> digit(0, 9);
  std::uniform_int_distribution<std::size_t> separator(0,
                                                       kSeparators.size() - 1);
  std::string line;
  for (int run = runs(random); run > 0; --run) {
    int length = runLength(random);
    switch (kind(random)) {
      case 0:  // a long group
        for (int i = 0; i < length; ++i)
          line += static_cast<char>('0' + digit(random));
        break;
      case 1:  // a run of separators
        for (int i = 0; i < length; ++i) line += kSeparators[separator(random)];
        break;
      case 2:  // one-digit groups, single spaces between
        for (int i = 0; i < length; ++i) {
          line += static_cast<char>('0' + digit(random));
          line += ' ';
        }
        break;
      case 3:  // one-digit groups between other separators
        for (int i = 0; i < length; ++i) {
          line += static_cast<char>('0' + digit(random));
          line += kSeparators[separator(random)];
        }
        break;
      default:  // a short group
        line += static_cast<char>('0' + digit(random));
        if (length % 2) line += static_cast<char>('0' + digit(random));
        break;
    }
  }
  return line;
}

// Both kinds of random line against the literal model of the steps.
TEST(NormaliseLine, MatchesTheStepByStepModelOnRandomLines) {
  const struct {
    const char* kind;
    std::string (*draw)(std::mt19937&);
    std::uint32_t seed;
    int lines;
  } kinds[] = {
      {"short lines of the alphabet", RandomLine, 20261213, 200000},
      {"longer lines of runs", RandomRunsLine, 5, 20000},
  };
  for (const auto& k : kinds) {
    SCOPED_TRACE(k.kind);
    std::mt19937 random(k.seed);
    for (int i = 0; i < k.lines; ++i) {
      std::string line = k.draw(random);
      std::string expected = LiteralModel::Normalise(line);
      std::string actual = Normalised(line);
      if (actual != expected) {
        FAIL() << "input " << HexDump(line) << "\nexpected "
               << HexDump(expected) << "\nactual   " << HexDump(actual);
      }
    }
  }
}

// The run reuses one line: after a long line of digits, the storage after
// a shorter line's end holds digits, which the normaliser must not take for
// the line's own (its vectors reach past the line's end). Lines of 15 to 17
// bytes sit on either side of a vector.
TEST(NormaliseLine, IgnoresWhatTheStorageHoldsAfterTheLine) {
  std::mt19937 random(65536);
  Line line;
  for (int i = 0; i < 20000; ++i) {
    std::string input = i % 3 == 0 ? std::string(40, '7') + RandomLine(random)
                                   : RandomLine(random);
    if (i % 5 == 0) input = input.substr(0, 15 + i % 3);
    line.Clear();
    line.Append(std::string(60, '1'));
    line.Clear();
    line.Append(input);
    NormaliseLine(line);
    ASSERT_EQ(line.View(), LiteralModel::Normalise(input))
        << "input " << HexDump(input);
  }
}

// Every length from 0 to past the longest line that the AVX-512 form
// takes, so that each shape ends, and each group and separator falls, on
// every side of the vectors and of the 64-byte chunks: lines that grow by
// half (their storage then moves), lines of one short group that ends or
// starts the line, and repeated shapes shifted by a byte or more.
TEST(NormaliseLine, TakesEveryLengthAroundTheVectorsAndChunks) {
  for (std::size_t length = 0; length <= 300; ++length) {
    for (const std::string& line : testing::LinesOfLength(length)) {
      std::string expected = LiteralModel::Normalise(line);
      std::string actual = Normalised(line);
      if (actual != expected) {
        FAIL() << "input " << HexDump(line) << "\nexpected "
               << HexDump(expected) << "\nactual   " << HexDump(actual);
      }
    }
  }
}

// Each form forced in turn, as the benchmarks' programs force it: the form
// is taken for the lines it is chosen for, the byte form for shorter ones,
// the next form that takes every line for longer ones, and NormaliseLine
// gives the model's result at each edge.
TEST(NormaliseLine, TakesTheFormChosenForEachLength) {
  const auto forms = line_forms::Forms();
  const line_forms::Form& bytes = forms.back();
  EXPECT_TRUE(bytes.available());  // on every processor
  for (std::size_t at = 0; at < forms.size(); ++at) {
    const line_forms::Form& forced = forms[at];
    if (!forced.available()) continue;
    SCOPED_TRACE(forced.name);
    line_forms::ChooseForms(at);
    EXPECT_EQ(&line_forms::FormFor(forced.shortest), &forced);
    if (forced.shortest > 0) {
      EXPECT_EQ(&line_forms::FormFor(forced.shortest - 1), &bytes);
    }
    std::size_t edge = std::min<std::size_t>(forced.longest, 1000);
    EXPECT_EQ(&line_forms::FormFor(edge), &forced);
    if (forced.longest != SIZE_MAX) {
      const line_forms::Form& longer = line_forms::FormFor(forced.longest + 1);
      EXPECT_GT(&longer, &forced);
      EXPECT_EQ(longer.longest, SIZE_MAX);
      EXPECT_TRUE(longer.available());
    }
    for (std::size_t length : {forced.shortest, edge, edge + 1}) {
      for (const std::string& text : testing::LinesOfLength(length)) {
        Line line(text);
        NormaliseLine(line);
        ASSERT_EQ(line.View(), LiteralModel::Normalise(text))
            << "input " << HexDump(text);
      }
    }
  }
  line_forms::ChooseForms(0);
  // At start, the first form that this processor runs.
  for (const line_forms::Form& form : forms) {
    if (!form.available()) continue;
    EXPECT_EQ(&line_forms::FormFor(form.shortest), &form);
    break;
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
