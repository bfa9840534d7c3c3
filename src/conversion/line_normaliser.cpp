#include "conversion/line_normaliser.h"

#include <array>
#include <cstddef>
#include <cstring>

#include "conversion/line_passes.h"

namespace numnorm {

namespace {

using line_passes::IsDigit;
using line_passes::PackState;
using line_passes::PrefixState;

// Each byte's kind, as DigitMap makes it: 0 a separator, 1 the digit "0",
// 3 a digit 1 to 9.
constexpr auto kKind = [] {
  std::array<unsigned char, 256> kinds{};
  for (std::size_t byte = 0; byte < 256; ++byte) {
    unsigned char image = DigitMap[byte];
    kinds[byte] = image == ' ' ? 0 : image == '0' ? 1 : 3;
  }
  return kinds;
}();

// A line shorter than one vector is normalised in one pass, left to right,
// from a copy of it into the line's own storage: every digit is kept, and
// the first separator after each digit group, as a space; a "0" goes before
// every group that is one digit 1 to 9 ("short"), since the kind of the
// byte after each is known (the copy ends in a separator). A line of one
// group only gets no "0": where its group is short, the result is that "0"
// and the digit, and the "0" is taken back. The result is at most 3 bytes
// for every 2 of the line, and 1 more: within the storage of every line.
void NormaliseShortLine(Line& line) {
  constexpr std::size_t kLimit = line_passes::kVectorBytes;
  const std::size_t size = line.size();
  // GCOVR_EXCL_BR_START: a hint to the compiler, never true
  if (size >= kLimit) __builtin_unreachable();
  // GCOVR_EXCL_BR_STOP
  static_assert(Line::kSlack >= kLimit, "the copy stays within the storage");
  unsigned char copy[kLimit + 1];
  std::memcpy(copy, line.data(), kLimit);
  copy[size] = ' ';
  unsigned char* text = line.data();
  std::size_t written = 0;
  std::size_t shortGroups = 0;
  unsigned previousDigit = 0;
  unsigned kind = kKind[copy[0]];
  for (std::size_t read = 0; read < size; ++read) {
    unsigned char byte = copy[read];
    unsigned nextKind = kKind[copy[read + 1]];
    unsigned digit = kind & 1;
    // A digit 1 to 9 with no digit either side.
    unsigned zero = kind >> 1 & ~(previousDigit | nextKind) & 1;
    shortGroups += zero;
    text[written] = '0';
    written += zero;
    text[written] = DigitMap[byte];
    written += digit | previousDigit;
    previousDigit = digit;
    kind = nextKind;
  }
  // A separator after the last group left a space at the end.
  written -= written != 0 && !previousDigit;
  if (written == 2 && shortGroups == 1) {
    text[0] = text[1];
    written = 1;
  }
  line.Resize(written);
}

// Longer lines are normalised in two passes (where the processor has no
// one pass for them, see line_passes.h), both in place and without a
// branch that depends on the data, so that lines full of short numbers cost
// no more than lines of long ones.
//
// The first pass, left to right, keeps every digit and the first separator
// after each digit group, as a space; all other bytes are dropped. The kept
// bytes never outrun the bytes read, so they are written over the line
// itself. The pass also counts the digit groups and the one-digit groups
// 1 to 9 ("short" groups). Where the processor has the vector passes, the
// vector pass takes the line instead.
void PackBytes(unsigned char* text, std::size_t size, PackState& state) {
  PackState s = state;
  for (; s.read < size; ++s.read) {
    unsigned char byte = text[s.read];
    unsigned digit = IsDigit(byte);
    unsigned nextDigit = s.read + 1 < size ? IsDigit(text[s.read + 1]) : 0;
    unsigned start = digit & (s.previousDigit ^ 1);
    s.groups += start;
    s.shortGroups += start & (nextDigit ^ 1) & (byte != '0');
    text[s.written] = DigitMap[byte];
    s.written += digit | s.previousDigit;
    s.previousDigit = digit;
  }
  state = s;
}

// The second pass, right to left, moves the packed line to its final place
// and writes a "0" before every short group, when the line holds two groups
// or more. Where there is a vector pass, it goes first and this one
// finishes the last few bytes at the line's start. The pass ends when to -
// from, the number of zeros still to come, is 0, since the bytes before `from`
// are then in place.
void PrefixBytes(unsigned char* text, PrefixState& state) {
  PrefixState s = state;
  while (s.from != s.to) {
    unsigned char byte = text[--s.from];
    text[--s.to] = byte;
    unsigned char left = s.from != 0 ? text[s.from - 1] : ' ';
    // Only digits and spaces are left, so a byte above "0" is 1 to 9.
    unsigned zero = (byte > '0') & (left == ' ') & (s.rightDigit ^ 1);
    if (s.from == 0) {
      // GCOVR_EXCL_BR_START: a zero is still to come here, for the pass goes
      // on only while to - from, the zeros to come, is not 0.
      if (zero) text[--s.to] = '0';
      // GCOVR_EXCL_BR_STOP
      break;
    }
    // The "0" or, where none is due, the left byte itself: the place is
    // either taken later or, when no zero is left to come, its own byte.
    text[s.to - 1] = zero ? '0' : left;
    s.to -= zero;
    s.rightDigit = byte != ' ';
  }
  state = s;
}

// A call of its own, so that a short line pays nothing for its registers.
[[gnu::noinline]] void NormaliseLongLine(Line& line) {
  const std::size_t size = line.size();
  // The one pass stores its result as it goes: only into storage that
  // holds the most it can store, which a run's line has after a few lines.
  if (size < line_passes::kWideLimit &&
      line_passes::WideRoom(size) <= line.capacity()) {
    // GCOVR_EXCL_BR_START: false only on a processor without AVX-512 VBMI2.
    if (line_passes::haveWidePass) {
      // GCOVR_EXCL_BR_STOP
      line_passes::NormaliseWide(line);
      return;
    }
  }
  unsigned char* text = line.data();
  PackState pack;
  // GCOVR_EXCL_BR_START: false only on a processor without SSE4.2.
  if (line_passes::haveVectorPasses) {
    // GCOVR_EXCL_BR_STOP
    // Separators after the line change nothing: the slack after it is
    // filled with them, so that the vectors reach the line's end.
    static_assert(Line::kSlack >= line_passes::kVectorBytes,
                  "a vector of spaces fits after the line");
    std::memset(text + size, ' ', line_passes::kVectorBytes);
    line_passes::PackVectors(text, size + line_passes::kVectorBytes, pack);
  } else {
    PackBytes(text, size, pack);
  }
  // A separator after the last group left a space at the end.
  std::size_t packed =
      pack.written - (pack.written != 0 && !pack.previousDigit);
  if (pack.groups < 2 || pack.shortGroups == 0) {
    line.Resize(packed);
    return;
  }

  // Within the line's old length unless the line was all digit groups.
  line.Resize(packed + pack.shortGroups);
  text = line.data();
  PrefixState prefix{packed, packed + pack.shortGroups};
  // GCOVR_EXCL_BR_START: false only on a processor without SSE4.2.
  if (line_passes::haveVectorPasses) line_passes::PrefixVectors(text, prefix);
  // GCOVR_EXCL_BR_STOP
  PrefixBytes(text, prefix);
}

}  // namespace

void NormaliseLine(Line& line) {
  if (line.size() < line_passes::kVectorBytes) {
    NormaliseShortLine(line);
  } else {
    NormaliseLongLine(line);
  }
}

}  // namespace numnorm
