// Inside the line normaliser: its forms. The byte form, which every build
// has, takes a byte at a time; the vector forms take 16 or 64 bytes at a
// time on the processors that have their instructions. Each form
// normalises a whole line; one table holds them all (line_normaliser.cpp),
// and which of them NormaliseLine takes is chosen once, at start, by the
// processor and then by the line's length alone.
#ifndef NUMNORM_CONVERSION_LINE_FORMS_H_
#define NUMNORM_CONVERSION_LINE_FORMS_H_

#include <cstddef>
#include <span>

#include "conversion/line_normaliser.h"

namespace numnorm::line_forms {

/// 1 for a byte that DigitMap keeps, 0 for one it makes a space.
constexpr unsigned IsDigit(unsigned char byte) { return DigitMap[byte] != ' '; }

/// The vector forms compare with the digits as the bytes "0" to "9".
constexpr bool DigitsAreZeroToNine() {
  for (int byte = 0; byte < 256; ++byte) {
    if ((IsDigit(static_cast<unsigned char>(byte)) != 0) !=
        (byte >= '0' && byte <= '9'))
      return false;
  }
  return true;
}
static_assert(DigitsAreZeroToNine());

/// One form of the normaliser.
struct Form {
  const char* name;
  /// Whether this processor runs it.
  bool (*available)();
  /// The shortest and the longest line it is chosen for; it takes shorter
  /// ones too, but they cost less a byte at a time.
  std::size_t shortest;
  std::size_t longest;
  /// The bytes past the line's end, or past its result's where that is
  /// longer, that it may read or store (within the line's slack).
  std::size_t beyond;
  /// Normalises the whole line, as NormaliseLine does.
  void (*normalise)(Line& line);
};

/// Every form of this build, the fastest first; the last, the byte form,
/// takes every line on every processor.
std::span<const Form> Forms();

/// From now on NormaliseLine takes the first form of Forms() from `first`
/// on that this processor runs, for the lines it is chosen for, the first
/// of those after it that takes every longer line for those, and the byte
/// form for shorter ones. Done with 0 at start; a test or a benchmark may
/// force a form so.
void ChooseForms(std::size_t first);

/// The form that NormaliseLine takes for a line of size bytes.
const Form& FormFor(std::size_t size);

// The two passes that the byte form makes and the SSE4.2 form shares: the
// first, left to right, packs the line; the second, right to left, puts a
// "0" before every one-digit group 1 to 9 ("short").

/// The first pass: bytes before `read` have been taken, bytes before
/// `written` are packed.
struct PackState {
  std::size_t read = 0;
  std::size_t written = 0;
  std::size_t groups = 0;
  std::size_t shortGroups = 0;
  unsigned previousDigit = 0;  // the byte before read was a digit
};

/// The second pass: everything from `from` on has been taken, everything
/// from `to` on is finished, and to - from is the number of zeros still to
/// come.
struct PrefixState {
  std::size_t from = 0;
  std::size_t to = 0;
  unsigned rightDigit = 0;  // the byte at `from` is a digit
};

/// The byte form: both passes a byte at a time, over the whole line.
void NormaliseBytes(Line& line);

/// After the first pass: the line cut to its packed bytes and false where
/// no "0" is due; otherwise the line grown by its zeros, prefix set for the
/// second pass, and true.
inline bool PrepareZeros(Line& line, const PackState& pack,
                         PrefixState& prefix) {
  // A separator after the last group left a space at the end.
  std::size_t packed =
      pack.written - (pack.written != 0 && !pack.previousDigit);
  if (pack.groups < 2 || pack.shortGroups == 0) {
    line.Resize(packed);
    return false;
  }
  // Within the line's old length unless the line was all digit groups.
  line.Resize(packed + pack.shortGroups);
  prefix = {packed, packed + pack.shortGroups};
  return true;
}

/// The second pass a byte at a time, to its end: moves the packed line to
/// its final place, from the right, writing a "0" before every short group.
/// It ends when to - from, the number of zeros still to come, is 0, since
/// the bytes before `from` are then in place.
inline void PrefixBytes(unsigned char* text, PrefixState& state) {
  PrefixState s = state;
  while (s.from != s.to) {
    unsigned char byte = text[--s.from];
    text[--s.to] = byte;
    // The line's first byte has no left neighbour: a zero is still to
    // come, so it is that byte's own.
    if (s.from == 0) {
      text[--s.to] = '0';
      break;
    }
    unsigned char left = text[s.from - 1];
    // Only digits and spaces are left, so a byte above "0" is 1 to 9.
    unsigned zero = (byte > '0') & (left == ' ') & (s.rightDigit ^ 1);
    // The "0" or, where none is due, the left byte itself: the place is
    // either taken later or, when no zero is left to come, its own byte.
    text[s.to - 1] = zero ? '0' : left;
    s.to -= zero;
    s.rightDigit = byte != ' ';
  }
  state = s;
}

// The instruction sets of a vector form are listed once, as
// SETS(FIRST, NEXT) with FIRST of the first set and NEXT of each other:
// the target attribute of its functions and its run-time check are both
// made from the list. The check may run among the constructors, perhaps
// before the one that fills in what __builtin_cpu_supports reads, so it
// fills that in itself first.
#define NUMNORM_SET_NAME(set) set
#define NUMNORM_NEXT_SET_NAME(set) "," set
#define NUMNORM_SUPPORTED(set) __builtin_cpu_supports(set)
#define NUMNORM_ALSO_SUPPORTED(set) &&__builtin_cpu_supports(set)
#define NUMNORM_TARGET(SETS) \
  [[gnu::target(SETS(NUMNORM_SET_NAME, NUMNORM_NEXT_SET_NAME))]]
#define NUMNORM_RUNS(SETS) \
  (__builtin_cpu_init(), SETS(NUMNORM_SUPPORTED, NUMNORM_ALSO_SUPPORTED))

/// The SSE4.2 form (line_form-sse42.cpp), on x86 builds.
bool HaveSse42();
void NormaliseSse42(Line& line);

/// The AVX-512 form (line_form-avx512.cpp), on x86-64 builds but Windows'.
bool HaveAvx512();
void NormaliseAvx512(Line& line);
inline constexpr std::size_t kAvx512Longest = 255;

}  // namespace numnorm::line_forms

#endif  // NUMNORM_CONVERSION_LINE_FORMS_H_
