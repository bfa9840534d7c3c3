#include "conversion/line_normaliser.h"

#include <cstddef>
#include <cstdint>

#include "conversion/line_forms.h"

namespace numnorm::line_forms {

namespace {

// The byte form. Both passes work in place and without a branch that
// depends on the data, so that lines full of short numbers cost no more
// than lines of long ones.
//
// The first pass keeps every digit and the first separator after each
// digit group, as a space; all other bytes are dropped. The kept bytes
// never outrun the bytes read, so they are written over the line itself.
// The pass also counts the digit groups and the short groups.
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

void NormaliseBytes(Line& line) {
  PackState pack;
  PackBytes(line.data(), line.size(), pack);
  PrefixState prefix;
  if (PrepareZeros(line, pack, prefix)) PrefixBytes(line.data(), prefix);
}

bool Always() { return true; }

// Every form of this build, the fastest first.
constexpr Form kForms[] = {
#if NUMNORM_AVX512_FORM
    {"avx512", HaveAvx512, kAvx512Longest, 2, NormaliseAvx512},
#endif
#if NUMNORM_SSE42_FORM
    {"sse4.2", HaveSse42, SIZE_MAX, 16, NormaliseSse42},
#endif
    {"bytes", Always, SIZE_MAX, 0, NormaliseBytes},
};
static_assert(kForms[std::size(kForms) - 1].longest == SIZE_MAX);

// What NormaliseLine takes: `first` for lines of up to `longest` bytes,
// `rest` for longer ones.
struct Choice {
  void (*first)(Line&);
  std::size_t longest;
  void (*rest)(Line&);
};

Choice ChoiceFrom(std::size_t from) {
  Choice choice{nullptr, 0, nullptr};
  for (std::size_t at = from; choice.rest == nullptr; ++at) {
    const Form& form = kForms[at];
    // Every form runs on the processors where coverage is measured.
    if (!form.available()) continue;  // GCOVR_EXCL_BR_LINE: as said
    if (choice.first == nullptr)
      choice = {form.normalise, form.longest, nullptr};
    if (form.longest == SIZE_MAX) choice.rest = form.normalise;
  }
  return choice;
}

// Chosen before the other constructors run, so that one of them may force
// a form (bench/forced_form.cpp).
[[gnu::init_priority(101)]] Choice choice = ChoiceFrom(0);

}  // namespace

std::span<const Form> Forms() { return kForms; }

void ChooseForms(std::size_t first) { choice = ChoiceFrom(first); }

bool PrepareZeros(Line& line, const PackState& pack, PrefixState& prefix) {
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

// The second pass moves the packed line to its final place, from the
// right, and writes a "0" before every short group. It ends when to -
// from, the number of zeros still to come, is 0, since the bytes before
// `from` are then in place.
void PrefixBytes(unsigned char* text, PrefixState& state) {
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

}  // namespace numnorm::line_forms

namespace numnorm {

void NormaliseLine(Line& line) {
  const auto& [first, longest, rest] = line_forms::choice;
  (line.size() <= longest ? first : rest)(line);
}

}  // namespace numnorm
