#include "conversion/line_normaliser.h"

#include <algorithm>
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

bool Always() { return true; }

// Every form of this build, the fastest first.
constexpr Form kForms[] = {
#if NUMNORM_AVX512_FORM
    {"avx512", HaveAvx512, 16, kAvx512Longest, 2, NormaliseAvx512},
#endif
#if NUMNORM_SSE42_FORM
    {"sse4.2", HaveSse42, 16, SIZE_MAX, 16, NormaliseSse42},
#endif
    {"bytes", Always, 0, SIZE_MAX, 0, NormaliseBytes},
};
constexpr const Form& kByteForm = kForms[std::size(kForms) - 1];
static_assert(kByteForm.shortest == 0 && kByteForm.longest == SIZE_MAX);
// What a form touches past the line or its result is in the line's slack.
static_assert(std::ranges::all_of(kForms, [](const Form& form) {
  return form.beyond <= Line::kSlack;
}));

// What NormaliseLine takes: the byte form for lines shorter than
// `shortest`, `first` for lines of up to `longest` bytes, `rest` for longer
// ones.
struct Choice {
  std::size_t shortest;
  const Form* first;
  std::size_t longest;
  const Form* rest;
};

Choice ChoiceFrom(std::size_t from) {
  Choice choice{0, nullptr, 0, nullptr};
  for (std::size_t at = from; choice.rest == nullptr; ++at) {
    const Form& form = kForms[at];
    // Every form runs on the processors where coverage is measured.
    if (!form.available()) continue;  // GCOVR_EXCL_BR_LINE: as said
    if (choice.first == nullptr)
      choice = {form.shortest, &form, form.longest, nullptr};
    if (form.longest == SIZE_MAX) choice.rest = &form;
  }
  return choice;
}

// Chosen before the other constructors run, so that one of them may force
// a form (bench/forced_form.cpp).
[[gnu::init_priority(101)]] Choice chosen = ChoiceFrom(0);

}  // namespace

std::span<const Form> Forms() { return kForms; }

void NormaliseBytes(Line& line) {
  PackState pack;
  PackBytes(line.data(), line.size(), pack);
  PrefixState prefix;
  if (PrepareZeros(line, pack, prefix)) PrefixBytes(line.data(), prefix);
}

void ChooseForms(std::size_t first) { chosen = ChoiceFrom(first); }

const Form& FormFor(std::size_t size) {
  if (size < chosen.shortest) return kByteForm;
  return size <= chosen.longest ? *chosen.first : *chosen.rest;
}

}  // namespace numnorm::line_forms

namespace numnorm {

void NormaliseLine(Line& line) {
  line_forms::FormFor(line.size()).normalise(line);
}

}  // namespace numnorm
